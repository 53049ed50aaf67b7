// The transcript pipeline on the fake platform in virtual time: what each engine result becomes
// — the field's text, the clipboard, the history, the kept clip, the pill and the HUD.

#include <cmath>
#include <deque>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/IndicatorPresenter.h"
#include "app/TranscriptPipeline.h"
#include "audio/WavTestUtil.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "base/Json.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeIndicators.h"
#include "platform/fake/FakeNetwork.h"
#include "text/PolishClient.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

using ::testing::HasSubstr;
using platform::PillState;
using platform::Sound;
using Kind = PipelineOutcome::Kind;
namespace fs = std::filesystem;

class FakeTranscriber : public speech::Transcriber {
public:
    explicit FakeTranscriber(Queue& main) : main_(main) {}
    Result<speech::PreparedClip> prepareClip(std::string wav) const override {
        if (wav.empty()) return Error{"The recording is empty"};
        return speech::PreparedClip{std::move(wav), "conditioned"};
    }
    void transcribe(speech::PreparedClip clip, Completion completion) override {
        sent.push_back(clip.wav.size());
        Result<std::string> answer = answers.empty() ? Result<std::string>(Error{"no answer"}) : answers.front();
        if (!answers.empty()) answers.pop_front();
        main_.post([completion, answer] { completion(answer); });
    }
    std::deque<Result<std::string>> answers;
    std::vector<std::size_t> sent;

private:
    Queue& main_;
};

// Rewrites to upper case, as a stand-in for the language model.
class FakePolish : public PolishService {
public:
    explicit FakePolish(Queue& main) : main_(main) {}
    bool shouldRewrite(std::string_view) override { return true; }
    void apply(PolishRequest request, Completion completion) override {
        requests.push_back(request);
        if (!request.key || request.key->empty()) {
            main_.post([completion, text = request.text] { completion({text, std::nullopt}); });
            return;
        }
        std::string text = request.text;
        for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        main_.post([completion, text] { completion({text, std::string("Polish: rewrote")}); });
    }
    std::vector<PolishRequest> requests;

private:
    Queue& main_;
};

class FakeDelivery : public TranscriptDelivery {
public:
    void pasteText(const std::string& text, std::function<bool()>, std::function<void()> onConfirmed) override {
        pasted.push_back(text);
        confirm = std::move(onConfirmed);
    }
    void putOnClipboard(const std::string& text) override { clipboard = text; }
    void abandonPaste() override {}
    std::vector<std::string> pasted;
    std::optional<std::string> clipboard;
    std::function<void()> confirm;
};

class FakeHost : public PipelineHost {
public:
    bool dictationSubmitted() const override { return submitted; }
    void clearLiveTyping() override { ++cleared; }
    void backToIdle() override { ++idled; }
    void completeLiveDelivery(std::shared_ptr<LiveTypingSession>, const std::string& text, bool,
                              const std::vector<ReplacementStore::Hit>&) override {
        liveDelivered.push_back(text);
    }
    bool submitted = false;
    int cleared = 0;
    int idled = 0;
    std::vector<std::string> liveDelivered;
};

class FakeLiveTyping : public LiveTypingSession {
public:
    bool cancel() override {
        ++cancels;
        return canTakeBack;
    }
    bool preservesStreamedText() const override { return terminal; }
    bool showsLivePreview() const override { return false; }
    bool hasAttemptedInsertion() const override { return !canTakeBack; }
    std::optional<double> lastAttemptedTokenStart() const override { return std::nullopt; }
    std::optional<double> pendingInsertionUntil() const override { return std::nullopt; }
    bool canVerifyInsertion() const override { return !terminal; }
    bool awaitingAcknowledgement() const override { return false; }
    bool canFallbackToPaste() override { return false; }
    std::optional<std::string> pauseReason() const override { return std::nullopt; }
    void setOnPause(std::function<void()>) override {}
    void checkTarget() override {}
    void receive(const speech::LiveSpeechUpdate&) override {}
    bool finish(const std::string&) override { return true; }
    bool canTakeBack = true;
    bool terminal = false;
    int cancels = 0;
};

class FakeLiveSession : public LiveRecognitionSession {
public:
    explicit FakeLiveSession(Queue& main, Result<std::string> answer) : main_(main), answer_(std::move(answer)) {}
    void appendPCM(std::string_view) override {}
    void finish(Completion c) override {
        main_.post([c, a = answer_] { c(a); });
    }
    void cancel() override {}

private:
    Queue& main_;
    Result<std::string> answer_;
};

std::string speechWav(double amplitude = 8000) {
    std::vector<std::int16_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(amplitude * std::sin(static_cast<double>(i) * 0.05));
    return murmurly::testing::pcm16Wav(samples);
}

class TranscriptPipelineTest : public ::testing::Test {
protected:
    TranscriptPipelineTest() {
        Config::Options o;
        o.home = home.path();
        o.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        o.executable = "/usr/bin/murmurly";
        o.mainQueue = &executor.main();
        o.loginItems = &loginItems;
        config = std::make_unique<Config>(std::move(o));
        config->set("POLISH", "0");
        ReplacementStore::Options r;
        r.file = config->rulesURL();
        r.keepLearned = [](const std::string&, const std::string&) { return true; };
        rules = std::make_unique<ReplacementStore>(std::move(r));
        VocabularyStore::Options v;
        v.file = config->dir() / "vocabulary.json";
        vocabulary = std::make_unique<VocabularyStore>(std::move(v));
        HistoryStore::Options h;
        h.file = config->historyURL();
        h.saveQueue = executor.makeSerialQueue("history");
        h.mainQueue = &executor.main();
        history = std::make_unique<HistoryStore>(std::move(h));
        presenter = std::make_unique<IndicatorPresenter>(executor.main(), *config, pill, hud, sounds);
        pipeline = TranscriptPipeline::make({executor, *config, transcriber, polishService(), *rules, *vocabulary,
                                             *history, delivery, *presenter, failedClips, last,
                                             [this](const std::string& l) { logged.push_back(l); }});
    }
    PolishService& polishService() { return polish; }

    fs::path clip(const std::string& bytes = speechWav()) {
        const fs::path p = tmp.path() / ("hushnote-" + std::to_string(++clips) + ".wav");
        EXPECT_TRUE(files::writeFileAtomically(p, bytes));
        return p;
    }
    PipelineOutcome run(FinishedDictation d) {
        PipelineOutcome outcome;
        bool finished = false;
        pipeline->run(std::move(d), host, [&](const PipelineOutcome& o) {
            outcome = o;
            finished = true;
        });
        executor.runUntilIdle();
        EXPECT_TRUE(finished);
        return outcome;
    }
    FinishedDictation dictation(const fs::path& path, double duration = 2.0) {
        FinishedDictation d;
        d.clip = path;
        d.duration = duration;
        return d;
    }
    std::vector<std::string> historyTexts() {
        executor.runUntilIdle();
        auto content = files::readFile(config->historyURL());
        if (!content) return {};
        auto decoded = HistoryStore::decode(*content, std::chrono::system_clock::now());
        std::vector<std::string> out;
        if (decoded) {
            for (const auto& e : *decoded) out.push_back(e.text);
        }
        return out;
    }
    std::string lastHUD() const { return hud.messages.empty() ? "" : hud.messages.back().text; }
    bool logged_(const std::string& line) const {
        for (const auto& l : logged)
            if (l.find(line) != std::string::npos) return true;
        return false;
    }

    test::TempDir home;
    test::TempDir tmp;
    FakeExecutor executor;
    platform::FakeLoginItems loginItems;
    std::unique_ptr<Config> config;
    std::unique_ptr<ReplacementStore> rules;
    std::unique_ptr<VocabularyStore> vocabulary;
    std::unique_ptr<HistoryStore> history;
    FakeTranscriber transcriber{executor.main()};
    FakePolish polish{executor.main()};
    FakeDelivery delivery;
    platform::FakePill pill;
    platform::FakeHud hud;
    platform::FakeSounds sounds;
    std::unique_ptr<IndicatorPresenter> presenter;
    FailedClipKeeper failedClips;
    LastTranscript last;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::vector<std::string> logged;
    std::shared_ptr<TranscriptPipeline> pipeline;
    int clips = 0;
};

TEST_F(TranscriptPipelineTest, EachEngineResultEndsWhereItShould) {
    struct Case {
        const char* name;
        Result<std::string> engine;
        bool copyOnly = false;
        bool submitted = false;
        Kind kind;
        std::optional<std::string> pasted;     // what reached the field
        std::optional<std::string> clipboard;  // put there for review
        std::vector<std::string> history;
        const char* hud;  // "" for none
        PillState pill;   // the paste sets its own state later (transcribing: untouched)
        bool clipKept;
    };
    const Case cases[] = {
        {"text", std::string("um, so we uh went to the the st- store"), false, false, Kind::pasted,
         "So we went to the store", std::nullopt, {"So we went to the store"}, "", PillState::transcribing, false},
        {"whitespace only", std::string("  \n\t "), false, false, Kind::empty, std::nullopt, std::nullopt, {},
         "\xF0\x9F\xA4\xB7 No speech detected", PillState::idle, false},
        {"phantom", std::string("\xE5\xAD\x97\xE5\xB9\x95\xE7\x94\xB1" "Amara.org\xE7\xA4\xBE\xE5\x8C\xBA\xE6\x8F\x90\xE4\xBE\x9B"),
         false, false, Kind::phantom, std::nullopt, std::nullopt, {}, "\xF0\x9F\xA4\xB7 No speech detected",
         PillState::idle, false},
        {"engine error", Error{"OpenRouter timed out"}, false, false, Kind::failed, std::nullopt, std::nullopt, {},
         "\xE2\x9A\xA0\xEF\xB8\x8F OpenRouter timed out \xE2\x80\x94 click the pill to retry", PillState::attention, true},
        {"copy for review", std::string("hello there"), true, false, Kind::copiedForReview, std::nullopt,
         "Hello there", {"Hello there"}, "\xF0\x9F\x93\x8B Full transcript copied \xE2\x80\x94 review before pasting",
         PillState::attention, false},
        {"Return submitted", std::string("hello there"), false, true, Kind::submitted, std::nullopt, std::nullopt,
         {"Hello there"}, "Dictation stopped \xC2\xB7 final transcript saved", PillState::idle, false},
        {"Return submitted, engine error", Error{"Soniox: no final text"}, false, true, Kind::failed, std::nullopt,
         std::nullopt, {}, "\xE2\x9A\xA0\xEF\xB8\x8F Soniox: no final text \xE2\x80\x94 click the pill to retry",
         PillState::attention, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hud.messages.clear();
        delivery = FakeDelivery{};
        pill.setState(PillState::transcribing);
        host->submitted = c.submitted;
        failedClips.forget();
        if (auto previous = history->entries(); !previous.empty()) history->clear();
        const fs::path path = clip();
        transcriber.answers = {c.engine};
        FinishedDictation d = dictation(path);
        d.copyOnly = c.copyOnly;
        const PipelineOutcome outcome = run(d);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(delivery.pasted.empty() ? std::nullopt : std::optional(delivery.pasted.back()), c.pasted);
        EXPECT_EQ(delivery.clipboard, c.clipboard);
        EXPECT_EQ(historyTexts(), c.history);
        EXPECT_EQ(lastHUD(), c.hud);
        EXPECT_EQ(pill.current, c.pill);
        EXPECT_EQ(fs::exists(path), c.clipKept);
        EXPECT_EQ(failedClips.clip().has_value(), c.clipKept);
        EXPECT_EQ(failedClips.needsCopy(), c.clipKept && c.submitted);
        EXPECT_GE(host->idled, 1);
        if (!c.history.empty()) {
            EXPECT_EQ(last.text, c.history.empty() ? "" : c.history.front());
        }
    }
}

TEST_F(TranscriptPipelineTest, RulesRunAfterPolishAndTheConfirmedPasteSaysWhatChanged) {
    config->set("POLISH", "1");
    config->set("OPENROUTER_API_KEY", "sk-or");
    ASSERT_TRUE(rules->upsert("MURMUR LEE", "Murmurly", false, false));
    transcriber.answers = {std::string("i dictate with murmur lee")};
    const PipelineOutcome outcome = run(dictation(clip()));
    ASSERT_EQ(polish.requests.size(), 1u);
    EXPECT_EQ(polish.requests[0].text, "I dictate with murmur lee");
    EXPECT_EQ(polish.requests[0].key, std::optional<std::string>("sk-or"));
    EXPECT_EQ(polish.requests[0].timeout, TranscriptPipeline::kPolishTimeout);
    // The model's capitals never reach the rule's replacement.
    EXPECT_EQ(delivery.pasted, std::vector<std::string>{"I DICTATE WITH Murmurly"});
    EXPECT_TRUE(outcome.polished);
    EXPECT_TRUE(pill.polishing);
    EXPECT_TRUE(logged_("Transcript raw ("));
    EXPECT_TRUE(logged_("Polish: rewrote"));
    ASSERT_TRUE(delivery.confirm);
    delivery.confirm();
    EXPECT_EQ(lastHUD(), "\xE2\x9C\xA8 Polished   \xC2\xB7   \xF0\x9F\x93\x96 MURMUR LEE \xE2\x86\x92 Murmurly");
    EXPECT_EQ(historyTexts(), std::vector<std::string>{"I DICTATE WITH Murmurly"});
}

TEST_F(TranscriptPipelineTest, TheRealPolishPastesAnAcceptedEditAndNeverARejectedAnswer) {
    platform::FakeHttpClient http;
    PolishClient client({http, executor.main(), [] { return std::string("http://127.0.0.1:9"); }});
    pipeline = TranscriptPipeline::make({executor, *config, transcriber, client, *rules, *vocabulary, *history,
                                         delivery, *presenter, failedClips, last,
                                         [this](const std::string& l) { logged.push_back(l); }});
    config->set("POLISH", "1");
    config->set("OPENROUTER_API_KEY", "sk-or");
    std::string answer;
    std::string sent;
    http.responder = [&](const platform::HttpRequest& request) {
        auto body = json::parse(request.body);
        sent = body ? (*body)["messages"][1]["content"].get<std::string>() : "";
        const json::Json reply = {{"choices", json::Json::array({{{"message", {{"content", answer}}}}})}};
        return std::optional(Result<platform::HttpResponse>(platform::HttpResponse{200, {}, json::compact(reply)}));
    };

    answer = "Send it to Sarah";
    transcriber.answers = {std::string("send it to John, no wait, send it to Sarah")};
    const PipelineOutcome accepted = run(dictation(clip()));
    EXPECT_EQ(sent, "Send it to John, no wait, send it to Sarah");
    EXPECT_EQ(delivery.pasted, std::vector<std::string>{"Send it to Sarah"});
    EXPECT_TRUE(accepted.polished);
    EXPECT_TRUE(pill.polishing);
    EXPECT_TRUE(logged_("Polished via google/gemini-2.5-flash-lite: Send it to Sarah"));

    // A model that answers the dictation instead of editing it: the transcript goes in as spoken.
    answer = "The capital of France is Paris, a city known for its museums and its food.";
    transcriber.answers = {std::string("what is the capital of France and why")};
    const PipelineOutcome rejected = run(dictation(clip()));
    ASSERT_EQ(delivery.pasted.size(), 2u);
    EXPECT_EQ(delivery.pasted[1], sent);
    EXPECT_EQ(delivery.pasted[1].find("Paris"), std::string::npos);
    EXPECT_FALSE(rejected.polished);
    EXPECT_TRUE(logged_("Polish rejected \xE2\x80\x94 not an edit of what you said: The capital of France is Paris"));
    EXPECT_EQ(http.callCount(), 2u);
}

TEST_F(TranscriptPipelineTest, PolishIsSkippedForPasswordsSelfCleaningModelsAndWithoutAKey) {
    config->set("POLISH", "1");
    struct Case {
        const char* name;
        std::optional<std::string> key;
        std::string model;
        std::string role;
        const char* log;
    };
    const Case cases[] = {
        {"password field", "sk", "openai/gpt-transcribe", "AXSecureTextField",
         "Polish skipped: the focused field is a password field"},
        {"self-cleaning model", "sk", "gemini-2.5-flash", "AXTextArea",
         "Polish skipped: gemini-2.5-flash already cleaned this up itself"},
        {"no key", std::nullopt, "openai/gpt-transcribe", "AXTextArea", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config->set("OPENROUTER_API_KEY", c.key);
        config->set("MODEL", c.model);
        transcriber.answers = {std::string("hello world")};
        FinishedDictation d = dictation(clip());
        d.context = DictationContext{"Gedit", c.role, std::nullopt};
        run(d);
        ASSERT_FALSE(polish.requests.empty());
        EXPECT_FALSE(polish.requests.back().key.has_value() && !polish.requests.back().key->empty());
        EXPECT_FALSE(pill.polishing);
        EXPECT_EQ(delivery.pasted.back(), "Hello world");
        if (*c.log) {
            EXPECT_TRUE(logged_(c.log));
        }
    }
}

TEST_F(TranscriptPipelineTest, PolishTakesTheHostedMarkerWhenTheServiceDoesTheLanguageWork) {
    struct Coverage : HostedCoverage {
        bool language = false;
        bool covers(const std::string&) const override { return false; }
        bool coversLanguage() const override { return language; }
    } coverage;
    pipeline = TranscriptPipeline::make({executor, *config, transcriber, polish, *rules, *vocabulary, *history,
                                         delivery, *presenter, failedClips, last,
                                         [this](const std::string& l) { logged.push_back(l); }, &coverage});
    config->set("POLISH", "1");
    config->set("MODEL", "openai/gpt-transcribe");
    const DictationContext field{"Gedit", "AXTextArea", std::nullopt};
    const DictationContext password{"Gedit", "AXSecureTextField", std::nullopt};
    struct Case {
        bool language;
        std::optional<std::string> ownKey;
        DictationContext context;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {true, std::nullopt, field, "ejwcvcyo-njn"},
        {true, "sk-or", field, "ejwcvcyo-njn"},  // the service's work is part of the plan
        {false, "sk-or", field, "sk-or"},
        {false, std::nullopt, field, std::nullopt},
        {true, std::nullopt, password, std::nullopt},  // a password never goes anywhere
    };
    for (const Case& c : cases) {
        coverage.language = c.language;
        config->set("OPENROUTER_API_KEY", c.ownKey);
        EXPECT_EQ(pipeline->polishKey(c.context, false), c.key) << c.language << " " << c.ownKey.value_or("-");
    }
}

class FakeScreenGrab : public ScreenGrab {
public:
    explicit FakeScreenGrab(Queue& main) : main_(main) {}
    void finish(double within, std::function<void(std::optional<PolishScreen>)> then) override {
        waited = within;
        main_.post([then] { then(PolishScreen{"jpeg", "Quarterly report"}); });
    }
    double waited = 0;

private:
    Queue& main_;
};

TEST_F(TranscriptPipelineTest, AScreenshotLetsPolishRunWithPolishOffAndIsKeptForLater) {
    config->set("POLISH", "0");
    config->set("OPENROUTER_API_KEY", "sk-or");
    auto grab = std::make_shared<FakeScreenGrab>(executor.main());
    FinishedDictation d = dictation(clip());
    d.screenGrab = grab;
    d.context = DictationContext{"Writer", "AXTextField", std::string("Dear Ann,")};
    transcriber.answers = {std::string("the report is ready")};
    run(d);
    EXPECT_EQ(grab->waited, TranscriptPipeline::kScreenGrabWait);
    ASSERT_EQ(polish.requests.size(), 1u);
    const PolishRequest& r = polish.requests[0];
    EXPECT_EQ(r.model, config->polishScreenModel());
    EXPECT_EQ(r.timeout, TranscriptPipeline::kScreenPolishTimeout);
    ASSERT_TRUE(r.screen);
    EXPECT_EQ(r.screen->text, "Quarterly report");
    EXPECT_EQ(r.context, std::optional<std::string>("Writer \xE2\x80\x94 a single-line text field"));
    EXPECT_EQ(r.draft, std::optional<std::string>("Dear Ann,"));
    EXPECT_FALSE(r.allowNewlines);
    ASSERT_TRUE(last.screen);
    EXPECT_EQ(last.screen->jpeg, "jpeg");

    // The next dictation without a screenshot forgets it.
    transcriber.answers = {std::string("and another")};
    run(dictation(clip()));
    EXPECT_FALSE(last.screen);
}

TEST_F(TranscriptPipelineTest, SpacingBetweenChineseAndLatinIsAppliedWhenOn) {
    config->set("CJKSPACING", "1");
    transcriber.answers = {std::string("\xE6\x88\x91\xE7\x94\xA8Murmurly\xE5\x86\x99\xE4\xBB\xA3\xE7\xA0\x81")};
    run(dictation(clip()));
    EXPECT_EQ(delivery.pasted.back(), "\xE6\x88\x91\xE7\x94\xA8 Murmurly \xE5\x86\x99\xE4\xBB\xA3\xE7\xA0\x81");
}

TEST_F(TranscriptPipelineTest, ARetryKeepsOneClipAndASuccessfulOneForgetsIt) {
    const fs::path first = clip();
    transcriber.answers = {Error{"offline"}};
    run(dictation(first, 1.5));
    ASSERT_TRUE(failedClips.clip());
    EXPECT_TRUE(failedClips.pillMeansRetry());

    // A new dictation fails too: only its clip is kept.
    const fs::path second = clip();
    transcriber.answers = {Error{"offline"}};
    run(dictation(second));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(failedClips.clip()->url, second);

    // The retry of the kept clip fails again: still that one clip.
    transcriber.answers = {Error{"offline"}};
    run(dictation(second));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(failedClips.clip()->url, second);
    EXPECT_EQ(sounds.played, (std::vector<Sound>{Sound::Basso, Sound::Basso, Sound::Basso}));

    transcriber.answers = {std::string("back online")};
    run(dictation(second));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(failedClips.clip());
    EXPECT_FALSE(failedClips.pillMeansRetry());
    EXPECT_EQ(delivery.pasted.back(), "Back online");
}

TEST_F(TranscriptPipelineTest, BadInputEndsInAMessageAndLosesNothing) {
    // A clip that cannot be read: the engine is never asked; the clip's place is kept for a retry.
    const fs::path missing = tmp.path() / "hushnote-gone.wav";
    auto outcome = run(dictation(missing));
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_TRUE(transcriber.sent.empty());
    EXPECT_EQ(pill.current, PillState::attention);

    // An empty clip is never sent.
    const fs::path empty = clip("");
    outcome = run(dictation(empty));
    EXPECT_EQ(outcome.error, "The recording is empty");
    EXPECT_TRUE(transcriber.sent.empty());
    EXPECT_TRUE(fs::exists(empty));

    // An unreadable history file is set aside, not overwritten, and the transcript still lands.
    ASSERT_TRUE(files::writeFileAtomically(config->historyURL(), "{ not json"));
    history->reload();
    transcriber.answers = {std::string("still here")};
    run(dictation(clip()));
    EXPECT_EQ(historyTexts(), std::vector<std::string>{"Still here"});
    bool setAside = false;
    for (const auto& entry : fs::directory_iterator(config->dir()))
        setAside |= entry.path().filename().string().rfind("history.json.unreadable-", 0) == 0;
    EXPECT_TRUE(setAside);
}

TEST_F(TranscriptPipelineTest, QuietClipsDropTheStockPhrasesOfSilenceButLoudOnesKeepThem) {
    transcriber.answers = {std::string("Thank you.")};
    EXPECT_EQ(run(dictation(clip(speechWav(10)))).kind, Kind::phantom);
    transcriber.answers = {std::string("Thank you.")};
    EXPECT_EQ(run(dictation(clip(speechWav(8000)))).kind, Kind::pasted);
}

TEST_F(TranscriptPipelineTest, LiveSessionsAndTheEditedPreviewTakeTheirOwnPaths) {
    // A Soniox session's final text is used; the clip is not sent again.
    FinishedDictation streamed = dictation(clip());
    streamed.sonioxRecording = std::make_shared<FakeLiveSession>(executor.main(), std::string("streamed words"));
    EXPECT_EQ(run(streamed).text, "Streamed words");
    EXPECT_TRUE(transcriber.sent.empty());

    // A terminal keeps the streamed text exactly: no cleanup, no rules, no line breaks.
    ASSERT_TRUE(rules->upsert("ls", "LS", false, false));
    auto terminal = std::make_shared<FakeLiveTyping>();
    terminal->terminal = true;
    FinishedDictation typed = dictation(clip());
    typed.liveTyping = terminal;
    transcriber.answers = {std::string("um ls -la\nnext")};
    auto outcome = run(typed);
    EXPECT_EQ(outcome.kind, Kind::liveDelivered);
    EXPECT_EQ(host->liveDelivered, std::vector<std::string>{"um ls -la next"});

    // The user edited the preview: their text stands, only the tail is cleaned.
    auto draft = std::make_shared<LivePreviewDraft>();
    draft->prefix = "Dear team,";
    draft->speech.beginAfterEdit(1.0);
    draft->receive(speech::LiveSpeechUpdate{"dear tim um see you tomorrow",
                                            {{"dear tim", 0.0}, {" um see you tomorrow", 1500.0}}});
    FinishedDictation edited = dictation(clip());
    edited.previewDraft = draft;
    transcriber.answers = {std::string("dear tim see you tomorrow")};
    EXPECT_EQ(run(edited).text, "Dear team, See you tomorrow");

    draft->prefix = "";
    draft->receive(speech::LiveSpeechUpdate{"whatever  ", {{"whatever", 0.0}, {"  ", 1500.0}}});
    edited.clip = clip();
    transcriber.answers = {std::string("whatever")};
    EXPECT_EQ(run(edited).kind, Kind::everythingDeleted);
    EXPECT_EQ(lastHUD(), "Everything was deleted \xE2\x80\x94 nothing to paste");

    // A failure after live typing that cannot be taken back: the retry must only copy.
    auto stuck = std::make_shared<FakeLiveTyping>();
    stuck->canTakeBack = false;
    FinishedDictation failed = dictation(clip());
    failed.liveTyping = stuck;
    transcriber.answers = {Error{"offline"}};
    run(failed);
    EXPECT_TRUE(failedClips.needsCopy());
    EXPECT_EQ(stuck->cancels, 1);
}

TEST_F(TranscriptPipelineTest, AResultForAControllerThatIsGoneIsDropped) {
    transcriber.answers = {std::string("too late")};
    const fs::path path = clip();
    pipeline->run(dictation(path), host);
    host.reset();
    executor.runUntilIdle();
    EXPECT_TRUE(delivery.pasted.empty());
    EXPECT_TRUE(historyTexts().empty());
}

}  // namespace
}  // namespace murmurly
