// The dictation controller on the fake platform, in virtual time.

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/IndicatorPresenter.h"
#include "app/SecondCopy.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeIndicators.h"
#include "platform/fake/FakePlatformDesktop.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using platform::KeyEvent;
using platform::PillState;
using platform::Sound;
namespace fs = std::filesystem;

// Records for as long as virtual time runs; writes its clip file at once so deletion shows.
class FakeRecorder : public DictationRecorder {
public:
    struct Log {
        int stops = 0;
        int meterUpdates = 0;
    };
    FakeRecorder(const Clock& clock, fs::path clip, std::shared_ptr<Log> log)
        : clock_(clock), started_(clock.now()), log_(std::move(log)) {
        (void)files::writeFileAtomically(clip, "RIFF");
    }
    double currentTime() const override {
        return stoppedAt_ ? *stoppedAt_ : toSeconds(clock_.now() - started_);
    }
    void stop() override {
        if (!stoppedAt_) stoppedAt_ = toSeconds(clock_.now() - started_);
        ++log_->stops;
    }
    void updateMeters() override { ++log_->meterUpdates; }
    float averagePower(int) const override { return -25.0f; }

private:
    const Clock& clock_;
    MonoTime started_;
    std::optional<double> stoppedAt_;
    std::shared_ptr<Log> log_;
};

class FakeSession : public LiveRecognitionSession {
public:
    void appendPCM(std::string_view bytes) override { samples += bytes.size() / 2; }
    void finish(Completion c) override { completion = std::move(c); }
    void cancel() override { ++cancels; }
    std::size_t samples = 0;
    int cancels = 0;
    Completion completion;
};

struct PipelineRun {
    fs::path clip;
    double duration;
    std::optional<DictationContext> context;
    bool copyOnly;
    FinishedDictation dictation;
};

class NoScreen : public ScreenGrab {
public:
    void finish(double, std::function<void(std::optional<PolishScreen>)> then) override { then(std::nullopt); }
};

// Records what the controller hands over; the pipeline itself is tested on its own.
class RecordingPipeline : public DictationPipeline {
public:
    void run(FinishedDictation d, std::weak_ptr<PipelineHost> h, Done) override {
        runs.push_back({d.clip, d.duration, d.context, d.copyOnly, d});
        host = std::move(h);
    }
    void deliver(PolishedTranscript t, PipelineHost&, Done) override { delivered.push_back(t.text); }
    std::vector<std::string> delivered;
    std::vector<PipelineRun> runs;
    std::weak_ptr<PipelineHost> host;
};

class RecordingDelivery : public TranscriptDelivery {
public:
    void pasteText(const std::string& text, std::function<bool()>, std::function<void()>) override {
        pasted.push_back(text);
    }
    void putOnClipboard(const std::string& text) override { copied.push_back(text); }
    void abandonPaste() override { ++abandoned; }
    std::vector<std::string> pasted;
    std::vector<std::string> copied;
    int abandoned = 0;
};

// Plays the accessibility service and notes whether it was asked with its prompt before launch
// logged the permission.
class PromptWatch : public platform::FakeAccessibility {
public:
    bool isProcessTrustedWithPrompt() override {
        if (beforePrompt) beforePrompt();
        return FakeAccessibility::isProcessTrustedWithPrompt();
    }
    std::function<void()> beforePrompt;
};

// The fixture plays the audio, the shell and the screen capture around the controller.
class AppDelegateTest : public ::testing::Test, public DictationAudio, public AppShell, public ScreenCapture {
protected:
    AppDelegateTest() {
        Config::Options o;
        o.home = home.path();
        o.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        o.executable = "/usr/bin/murmurly";
        o.mainQueue = &executor.main();
        o.notifications = &center;
        o.loginItems = &loginItems;
        config = std::make_unique<Config>(std::move(o));
        config->set("MODEL", "openai/gpt-transcribe");
        config->set("OPENROUTER_API_KEY", "sk-test");
        presenter = std::make_unique<IndicatorPresenter>(executor.main(), *config, pill, hud, sounds);
        defaults.setBool(AIConsent::defaultsKey, true);
        desktop.accessibilityOverride = &accessibility;
        accessibility.beforePrompt = [this] {
            accessibilityPromptedBeforeLaunchLine = logText().find("Launched (website build)") == std::string::npos;
        };
    }

    void SetUp() override { makeApp(); }

    void makeApp() {
        AppDelegate::Services services{executor,  *config,  desktop,  *this,       consent,        pill,
                                       hud,       popup,    *presenter, *this,     pipeline,       delivery,
                                       failedClips, lastTranscript, rules, &center, tmp.path()};
        AppDelegate::Features features;
        if (screenCapture) features.screenCapture = this;
        features.account = account;
        features.hosted = hosted;
        app = std::make_shared<AppDelegate>(services, features);
    }

    // --- DictationAudio ---
    Result<std::unique_ptr<DictationRecorder>> startClipRecorder(
        const fs::path& clip, std::function<void(const std::string&)> onFailure) override {
        ++recordersStarted;
        clipFailure = std::move(onFailure);
        if (microphoneFails) return Error{"no device"};
        return std::unique_ptr<DictationRecorder>(std::make_unique<FakeRecorder>(executor.clock(), clip, recorderLog));
    }
    Result<std::unique_ptr<DictationRecorder>> startStreamingRecorder(const fs::path& clip,
                                                                      StreamingCallbacks cb) override {
        ++recordersStarted;
        streaming = std::move(cb);
        return std::unique_ptr<DictationRecorder>(std::make_unique<FakeRecorder>(executor.clock(), clip, recorderLog));
    }
    std::shared_ptr<LiveRecognitionSession> startLiveSession(const fs::path&, const ModelChoice&,
                                                             std::function<void(const speech::LiveSpeechUpdate&)> u) override {
        session = std::make_shared<FakeSession>();
        liveUpdate = std::move(u);
        return session;
    }
    void requestAccess(std::function<void(bool)> done) override { microphoneAnswer = std::move(done); }
    void setKeepWarm(bool) override {}
    void closeNow() override { ++microphoneClosed; }
    // --- AppShell ---
    void openSettings(const std::string& pane) override { panes.push_back(pane); }
    void activate() override {}
    void quit() override { ++quits; }
    // --- ScreenCapture ---
    std::shared_ptr<ScreenGrab> start() override {
        if (!*screenCapture) return nullptr;
        return std::make_shared<NoScreen>();
    }
    bool preauthorised() override { return false; }
    void requestAccess() override { ++screenCaptureRequests; }

    void setting(const std::string& key, const std::string& value) { config->set(key, value); }
    void streamingModel() {
        setting("MODEL", "stt-rt-v5");
        setting("SONIOX_API_KEY", "sx-test");
    }
    void noKey() { config->set("OPENROUTER_API_KEY", std::nullopt); }
    // The field in front: an application and its focused field of `role`.
    std::shared_ptr<platform::FakeElement> focusField(const std::string& name, const std::string& role) {
        desktop.workspaceFake.frontmost = platform::RunningApplication{42, name, name, false};
        auto field = accessibility.makeTextField(42, role, "", {0, 0});
        accessibility.focus(field);
        return field;
    }
    // What a failed transcription leaves behind (the pipeline's part, tested with the pipeline).
    void keepFailed(const fs::path& clip, double duration, bool needsCopy) {
        failedClips.keep({clip, duration}, needsCopy);
        failedClips.setPillMeansRetry(true);
        app->backToIdle();
        pill.setState(PillState::attention);
    }
    std::string logText() const { return config->logTail(); }
    void key(bool down, double t, KeyEvent::Key k = KeyEvent::Key::Dictation, bool synthetic = false) {
        KeyEvent e;
        e.key = k;
        e.down = down;
        e.timestamp = t;
        e.synthetic = synthetic;
        app->handleKeyEvent(e);
        executor.runUntilIdle();
    }
    // A press of the dictation key held for `held` seconds of virtual time.
    void press(double held, double t0 = 1.0) {
        key(true, t0);
        executor.advanceBy(seconds(held));
        key(false, t0 + held);
    }
    std::vector<std::string> hudTexts() const {
        std::vector<std::string> out;
        for (const auto& m : hud.messages) out.push_back(m.text);
        return out;
    }

    test::TempDir home;
    test::TempDir tmp;
    FakeExecutor executor;
    NotificationCenter center{executor.main()};
    platform::FakeLoginItems loginItems;
    std::unique_ptr<Config> config;
    platform::FakePlatformDesktop desktop;
    PromptWatch accessibility;
    platform::FakeSounds& sounds = desktop.soundsFake;
    platform::FakeStatusMenu& statusMenu = desktop.statusMenuFake;
    platform::FakeDefaults defaults;
    AIConsent consent{defaults, desktop.alertsFake, desktop.workspaceFake, "https://murmurly.app/",
                      [](const std::string&) {}};
    platform::FakePill pill;
    platform::FakeHud hud;
    platform::FakePopup popup;
    ReplacementStore rules{{tmp.path() / "replacements.json", nullptr, {}, {}, {}, nullptr}};

    bool microphoneFails = false;
    int recordersStarted = 0;
    int microphoneClosed = 0;
    int quits = 0;
    std::function<void(bool)> microphoneAnswer;
    std::optional<bool> screenCapture;  // none: no capture service; else whether a capture starts
    AccountGate* account = nullptr;
    const HostedCoverage* hosted = nullptr;
    int screenCaptureRequests = 0;
    std::shared_ptr<FakeRecorder::Log> recorderLog = std::make_shared<FakeRecorder::Log>();
    std::function<void(const std::string&)> clipFailure;
    StreamingCallbacks streaming;
    std::shared_ptr<FakeSession> session;
    std::function<void(const speech::LiveSpeechUpdate&)> liveUpdate;
    std::unique_ptr<IndicatorPresenter> presenter;
    RecordingPipeline pipeline;
    std::vector<PipelineRun>& runs = pipeline.runs;
    RecordingDelivery delivery;
    FailedClipKeeper failedClips;
    LastTranscript lastTranscript;
    std::vector<std::string> panes;
    std::shared_ptr<AppDelegate> app;
    bool accessibilityPromptedBeforeLaunchLine = false;
};

// --- the dictation key --------------------------------------------------------------------------

TEST_F(AppDelegateTest, AHoldLongerThanTheThresholdStopsOnReleaseAndExactlyTheThresholdIsATap) {
    struct Case {
        double held;
        AppState after;
        const char* logLine;
    };
    for (const Case& c : {Case{0.61, AppState::transcribing, "fn: held 0.61s \xE2\x80\x94 released, stopping"},
                          Case{0.6, AppState::recording, "fn: tapped (0.60s) \xE2\x80\x94 recording until the next press"}}) {
        SCOPED_TRACE(c.held);
        SetUp();
        press(c.held);
        EXPECT_EQ(app->state(), c.after);
        EXPECT_THAT(logText(), HasSubstr(c.logLine));
        EXPECT_FALSE(app->startedByThisPress());
    }
    // The tap keeps recording until the next press, which stops it.
    executor.advanceBy(seconds(2));
    key(true, 5.0);
    EXPECT_EQ(app->state(), AppState::transcribing);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_DOUBLE_EQ(runs[1].duration, 2.6);
    key(false, 5.1);  // the release of the stopping press does nothing
    EXPECT_EQ(app->state(), AppState::transcribing);
}

TEST_F(AppDelegateTest, DuplicateReportsOfOnePressGiveOneEdgeAndSyntheticEventsAreIgnored) {
    key(true, 1.0);
    key(true, 1.0);  // the same press from a second source
    EXPECT_EQ(app->state(), AppState::recording);
    EXPECT_EQ(recordersStarted, 1);

    key(false, 1.1, KeyEvent::Key::Dictation, /*synthetic=*/true);  // our own typing, not the user
    EXPECT_TRUE(app->fnIsDown());
    EXPECT_EQ(app->state(), AppState::recording);
}

TEST_F(AppDelegateTest, APressDuringTranscriptionIsIgnoredAndSoIsItsRelease) {
    press(1.0);
    ASSERT_EQ(app->state(), AppState::transcribing);
    press(2.0, 10.0);
    EXPECT_EQ(app->state(), AppState::transcribing);
    EXPECT_EQ(recordersStarted, 1);
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(AppDelegateTest, AShortcutWithTheDictationKeyLeavesNoTrace) {
    // Right Ctrl + C: the microphone already captures, but nothing shows or sounds before the
    // chord window has passed, and the chord takes everything back.
    key(true, 1.0);
    ASSERT_EQ(app->state(), AppState::recording);
    const fs::path clip = app->audioURL();
    EXPECT_EQ(pill.current, PillState::idle);
    executor.advanceBy(seconds(0.2));
    key(true, 1.2, KeyEvent::Key::Other);
    EXPECT_EQ(app->state(), AppState::idle);
    EXPECT_FALSE(fs::exists(clip));
    executor.advanceBy(seconds(1));
    EXPECT_TRUE(sounds.played.empty());
    EXPECT_TRUE(hud.messages.empty());
    EXPECT_TRUE(pill.states.empty() || pill.states == std::vector<PillState>{PillState::idle});
    EXPECT_EQ(statusMenu.icon, platform::StatusIcon::idle);
    key(false, 1.3);
    EXPECT_TRUE(runs.empty());

    // A refused gate says nothing for a chord either: no HUD, no sound, no settings pane.
    noKey();
    key(true, 3.0);
    executor.advanceBy(seconds(0.1));
    key(true, 3.1, KeyEvent::Key::Other);
    executor.advanceBy(seconds(1));
    key(false, 3.2);
    EXPECT_TRUE(hud.messages.empty());
    EXPECT_TRUE(panes.empty());
    EXPECT_TRUE(sounds.played.empty());
    // ...while the same press alone is told about it once the window has passed.
    key(true, 5.0);
    EXPECT_TRUE(hud.messages.empty());
    executor.advanceBy(seconds(0.3));
    EXPECT_EQ(panes, std::vector<std::string>{"general"});
    EXPECT_EQ(sounds.played, std::vector<Sound>{Sound::Basso});
    key(false, 5.4);

    // Right Ctrl+click is a shortcut as well.
    setting("OPENROUTER_API_KEY", "sk-test");
    key(true, 7.0);
    ASSERT_EQ(app->state(), AppState::recording);
    key(true, 7.05, KeyEvent::Key::PointerButton);
    EXPECT_EQ(app->state(), AppState::idle);
    key(false, 7.1);
    EXPECT_TRUE(runs.empty());
}

TEST_F(AppDelegateTest, KeysAfterTheChordWindowAndReturnDuringTheHoldKeepTheRecording) {
    // A stray Shift a while into the hold is the user, not a shortcut.
    key(true, 1.0);
    executor.advanceBy(seconds(0.5));
    key(true, 1.5, KeyEvent::Key::Other);
    EXPECT_EQ(app->state(), AppState::recording);
    EXPECT_EQ(sounds.played, std::vector<Sound>{Sound::Pop});
    EXPECT_EQ(pill.current, PillState::recording);
    executor.advanceBy(seconds(1));
    // Return while the key is still held ends the dictation and saves it.
    key(true, 2.5, KeyEvent::Key::Return);
    EXPECT_EQ(app->state(), AppState::transcribing);
    EXPECT_TRUE(app->dictationSubmitted());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(fs::exists(runs[0].clip));
    key(false, 2.6);
    EXPECT_EQ(app->state(), AppState::transcribing);

    // Sleep and wake discard a running recording.
    app->backToIdle();
    app->startRecording();
    app->systemWillSleep();
    EXPECT_EQ(app->state(), AppState::idle);
    EXPECT_EQ(microphoneClosed, 1);
    EXPECT_THAT(logText(), HasSubstr("Sleeping mid-recording \xE2\x80\x94 clip discarded"));
    app->startRecording();
    app->systemDidWake();
    EXPECT_EQ(app->state(), AppState::idle);
    EXPECT_THAT(logText(), HasSubstr("Woke from sleep \xE2\x80\x94 stale clip discarded"));
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(AppDelegateTest, AMicrophoneThatFailsKeepsWhatTheUserAlreadySaid) {
    const std::string micError = "\xE2\x9A\xA0\xEF\xB8\x8F Mic error \xE2\x80\x94 check permissions";
    // Right at the start: nothing was recorded; the user is told and nothing is transcribed.
    app->startRecording();
    clipFailure("Could not start the microphone");
    executor.runUntilIdle();
    EXPECT_EQ(app->state(), AppState::idle);
    EXPECT_EQ(hud.messages.back().text, micError);
    EXPECT_EQ(sounds.played.back(), Sound::Basso);
    EXPECT_TRUE(runs.empty());

    // After a minute of speech: the minute is transcribed, and the user is told all the same.
    app->startRecording();
    executor.advanceBy(seconds(60));
    clipFailure("The microphone stopped delivering audio");
    executor.runUntilIdle();
    EXPECT_EQ(app->state(), AppState::transcribing);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_DOUBLE_EQ(runs[0].duration, 60.0);
    EXPECT_TRUE(fs::exists(runs[0].clip));
    EXPECT_EQ(hud.messages.back().text, micError);
}

TEST_F(AppDelegateTest, ThePopupsCopyPutsTheLastTranscriptOnTheClipboard) {
    app->copyLastTranscript();
    EXPECT_EQ(hud.messages.back().text, "Nothing dictated yet");
    EXPECT_TRUE(delivery.copied.empty());
    lastTranscript.text = "the meeting moved to Friday";
    popup.visible = true;
    app->copyLastTranscript();
    EXPECT_EQ(delivery.copied, std::vector<std::string>{"the meeting moved to Friday"});
    EXPECT_FALSE(popup.visible);
}

TEST_F(AppDelegateTest, ANewDictationEndsAnOlderPastesVerification) {
    EXPECT_EQ(delivery.abandoned, 0);
    app->startRecording();
    EXPECT_EQ(delivery.abandoned, 1);
}

TEST_F(AppDelegateTest, AFailedClipIsRetriedFromThePillAndAVanishedOneIsForgotten) {
    app->startRecording();
    executor.advanceBy(seconds(1.5));
    app->stopAndTranscribe();
    const fs::path clip = runs[0].clip;
    keepFailed(clip, 1.5, false);
    EXPECT_TRUE(app->validateMenuItem("retryFailedClip"));

    // While recording, the retry item is disabled even though a clip is held.
    app->startRecording();
    EXPECT_FALSE(app->validateMenuItem("retryFailedClip"));
    app->discardActiveClip();
    pill.setState(PillState::attention);

    app->pillClicked();
    EXPECT_EQ(app->state(), AppState::transcribing);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].clip, clip);
    EXPECT_DOUBLE_EQ(runs[1].duration, 1.5);
    EXPECT_THAT(logText(), HasSubstr("Retrying failed clip (1.5s)"));
    app->backToIdle();

    fs::remove(clip);
    app->retryFailedClip();
    EXPECT_EQ(hud.messages.back().text, "The failed recording is gone");
    EXPECT_EQ(hud.messages.back().autohide, 1.5);
    EXPECT_FALSE(app->failedClip());
    app->retryFailedClip();
    EXPECT_EQ(hud.messages.back().text, "Nothing to retry");
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(AppDelegateTest, ANewFailedClipReplacesAndDeletesTheOlderOne) {
    const fs::path older = tmp.path() / "hushnote-OLD.wav";
    const fs::path newer = tmp.path() / "hushnote-NEW.wav";
    ASSERT_TRUE(files::writeFileAtomically(older, "x"));
    ASSERT_TRUE(files::writeFileAtomically(newer, "x"));
    keepFailed(older, 1, false);
    app->handleReturn(kReturnKeyCode, false);  // idle: nothing
    keepFailed(newer, 2, true);
    EXPECT_FALSE(fs::exists(older));
    EXPECT_EQ(app->failedClip()->url, newer);
    EXPECT_TRUE(app->failedClipNeedsCopy());
    app->retryFailedClip();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].copyOnly);
}

TEST_F(AppDelegateTest, ReturnEndsTheDictationAndMarksItSubmitted) {
    app->startRecording();
    executor.advanceBy(seconds(1));
    app->handleReturn(kReturnKeyCode, /*isRepeat=*/true);  // auto-repeat: ignored
    EXPECT_EQ(app->state(), AppState::recording);
    key(true, 2.0, KeyEvent::Key::KeypadEnter);
    EXPECT_EQ(app->state(), AppState::transcribing);
    EXPECT_TRUE(app->dictationSubmitted());
    EXPECT_THAT(logText(), HasSubstr("Return ended dictation; final transcript will be saved without insertion"));
    app->backToIdle();

    // Return while the transcript is still on its way.
    app->startRecording();
    EXPECT_FALSE(app->dictationSubmitted());
    executor.advanceBy(seconds(1));
    app->stopAndTranscribe();
    app->handleReturn(kReturnKeyCode, false);
    EXPECT_TRUE(app->dictationSubmitted());
    EXPECT_EQ(app->state(), AppState::transcribing);
    EXPECT_EQ(runs.size(), 2u);
    app->handleReturn(51, false);  // not Return
}

TEST_F(AppDelegateTest, PillClicksShowTheLastTranscriptOrSayThereIsNone) {
    app->pillClicked();
    EXPECT_EQ(hud.messages.back().text, "Nothing dictated yet");
    EXPECT_EQ(hud.messages.back().autohide, 1.2);
    lastTranscript.text = "hello world";
    pill.setState(PillState::attention);
    app->setPopupBusy(platform::TranscriptPopupDisplay::Busy::polish);
    app->pillClicked();
    EXPECT_TRUE(popup.visible);
    EXPECT_EQ(popup.text, "hello world");
    EXPECT_EQ(popup.busy, platform::TranscriptPopupDisplay::Busy::polish);
    EXPECT_EQ(pill.current, PillState::idle);
    app->pillClicked();
    EXPECT_FALSE(popup.visible);
    popup.visible = true;
    app->startRecording();  // a new dictation hides the popup
    EXPECT_FALSE(popup.visible);
    executor.advanceBy(seconds(1));
    app->pillClicked();  // and a click now stops it
    EXPECT_EQ(app->state(), AppState::transcribing);
}

// --- streaming --------------------------------------------------------------------------------------

TEST_F(AppDelegateTest, StreamingPlaysItsStartSoundAtTheFirstAudioOfTheCurrentStreamOnly) {
    streamingModel();
    app->startRecording();
    ASSERT_TRUE(session);
    EXPECT_TRUE(sounds.played.empty());  // no sound before the microphone delivers
    EXPECT_THAT(logText(), HasSubstr("Soniox: direct microphone streaming with provisional text"));
    streaming.onPCM(std::string(320, '\0'));
    EXPECT_EQ(session->samples, 160u);
    executor.advanceBy(seconds(0.25));
    streaming.onFirstAudio();
    executor.runUntilIdle();
    EXPECT_EQ(sounds.played, std::vector<Sound>{Sound::Pop});
    EXPECT_THAT(logText(), HasSubstr("Microphone: first audio after 0.25s"));
    liveUpdate(speech::LiveSpeechUpdate{"hello", {}});
    executor.runUntilIdle();
    EXPECT_THAT(logText(), HasSubstr("Soniox: first live text after 0.25s"));

    // Too short: the session is cancelled with the clip.
    app->stopAndTranscribe();
    EXPECT_EQ(session->cancels, 1);
    EXPECT_EQ(app->state(), AppState::idle);

    // Callbacks of a stream that ended do nothing.
    auto oldFailure = streaming.onFailure;
    auto oldFirstAudio = streaming.onFirstAudio;
    app->startRecording();
    oldFirstAudio();
    oldFailure("gone");
    executor.runUntilIdle();
    EXPECT_EQ(app->state(), AppState::recording);
    EXPECT_EQ(sounds.played.size(), 1u);

    // A failure of the current stream discards the recording and warns.
    streaming.onFailure("device unplugged");
    executor.runUntilIdle();
    EXPECT_EQ(app->state(), AppState::idle);
    EXPECT_EQ(session->cancels, 1);
    EXPECT_THAT(logText(), HasSubstr("Recording failed to start: device unplugged"));
    EXPECT_EQ(hud.messages.back().text, "\xE2\x9A\xA0\xEF\xB8\x8F Mic error \xE2\x80\x94 check permissions");
}

TEST_F(AppDelegateTest, AStreamFailureReportedAfterTheStopLeavesTheClipToThePipeline) {
    streamingModel();
    app->startRecording();
    executor.advanceBy(seconds(1));
    app->stopAndTranscribe();
    ASSERT_EQ(app->state(), AppState::transcribing);
    streaming.onFailure("stream closed");
    executor.runUntilIdle();
    EXPECT_EQ(app->state(), AppState::transcribing);
    EXPECT_TRUE(fs::exists(runs.at(0).clip));
    EXPECT_EQ(session->cancels, 0);
    EXPECT_TRUE(hud.messages.empty());
}

// --- the screenshot for Polish ------------------------------------------------------------------------

TEST_F(AppDelegateTest, TheScreenRecordingHintIsGivenOnceAndOnlyWhereCaptureExists) {
    struct Case {
        const char* name;
        std::optional<bool> capture;
        std::optional<DictationContext> field;
        std::size_t hints;
        const char* logLine;
    };
    const std::string hint =
        "Screenshot polish needs Screen Recording \xE2\x80\x94 allow Murmurly in System Settings";
    for (const Case& c : {Case{"no capture service", std::nullopt, std::nullopt, 0, nullptr},
                          Case{"capture starts", true, std::nullopt, 0, nullptr},
                          Case{"capture refused", false, std::nullopt, 1, nullptr},
                          Case{"password field", false, DictationContext{"Login", "AXSecureTextField", {}}, 0,
                               "Screenshot: skipped \xE2\x80\x94 password field"}}) {
        SCOPED_TRACE(c.name);
        screenCapture = c.capture;
        if (c.field) focusField(c.field->app, "AXTextField")->attributes[platform::kAXSubrole] = c.field->role;
        makeApp();
        setting("SCREEN_CONTEXT", "1");
        hud.messages.clear();
        for (int i = 0; i < 2; ++i) {  // asked once per run
            app->startRecording();
            app->discardActiveClip();
        }
        const auto texts = hudTexts();
        EXPECT_EQ(static_cast<std::size_t>(std::count(texts.begin(), texts.end(), hint)), c.hints);
        EXPECT_EQ(screenCaptureRequests, static_cast<int>(c.hints));
        if (c.logLine) {
            EXPECT_THAT(logText(), HasSubstr(c.logLine));
        }
        screenCaptureRequests = 0;
    }
}

// --- clips on disk ------------------------------------------------------------------------------------

TEST_F(AppDelegateTest, StaleClipsOfAnEarlierRunAreSwept) {
    for (const char* name : {"hushnote-A.wav", "hushnote-B.wav", "hushnote-C.txt", "other.wav"})
        ASSERT_TRUE(files::writeFileAtomically(tmp.path() / name, "x"));
    app->sweepStaleClips();
    EXPECT_FALSE(fs::exists(tmp.path() / "hushnote-A.wav"));
    EXPECT_FALSE(fs::exists(tmp.path() / "hushnote-B.wav"));
    EXPECT_TRUE(fs::exists(tmp.path() / "hushnote-C.txt"));
    EXPECT_TRUE(fs::exists(tmp.path() / "other.wav"));
    EXPECT_THAT(logText(), HasSubstr("Swept 2 leftover clip(s) from a previous run"));
}

// --- start-up and the menu --------------------------------------------------------------------------

TEST_F(AppDelegateTest, TheMenuHasItsItemsInOrderAndTheTogglesFlipTheirSettings) {
    AppDelegate::LaunchInfo info;
    info.arguments = {"--background"};
    app->applicationDidFinishLaunching(info);
    std::vector<std::string> titles;
    for (const auto& e : statusMenu.entries) titles.push_back(e.title);
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Murmurly \xE2\x80\x94 hold Right Ctrl to dictate", "", "Open Main Window", "", "Start Dictation",
                          "Show Last Transcript", "Rewrite in STE (Field or Last Transcript)",
                          "Retry Failed Dictation", "Clean Up Speech (fillers, stutters)",
                          "Polish before pasting (optional)", "Learn My Corrections",
                          "Continue My Draft (Polish reads the field)", "", "Word Replacements\xE2\x80\xA6",
                          "Setup Help", "Check for Updates\xE2\x80\xA6", "", "Quit Murmurly"}));
    EXPECT_FALSE(statusMenu.entries[0].enabled);
    EXPECT_TRUE(statusMenu.checks["menuToggleCleanup"]);
    EXPECT_FALSE(statusMenu.checks["menuToggleDraftContext"]);
    EXPECT_FALSE(statusMenu.validate("retryFailedClip"));
    EXPECT_TRUE(statusMenu.validate("menuSettings"));

    struct Case {
        const char* action;
        const char* key;
        const char* hud;
        double seconds;
        const char* log;
    };
    for (const Case& c : {Case{"menuToggleCleanup", "CLEANUP", "Cleanup off", 1.2, "Cleanup toggled: false"},
                          Case{"menuTogglePolish", "POLISH", "Polish off", 1.4, "Polish toggled: false"},
                          Case{"menuToggleAutoLearn", "AUTOLEARN", "Not learning corrections", 1.4,
                               "Auto-learn toggled: false"},
                          Case{"menuToggleDraftContext", "DRAFTCONTEXT", "\xE2\x9C\x93 Polish sees your draft", 1.4,
                               "Draft context toggled: true"}}) {
        SCOPED_TRACE(c.action);
        const bool before = statusMenu.checks[c.action];
        statusMenu.choose(c.action);
        EXPECT_EQ(config->flag(c.key, false), !before);
        EXPECT_EQ(statusMenu.checks[c.action], !before);
        EXPECT_EQ(hud.messages.back().text, c.hud);
        EXPECT_EQ(hud.messages.back().autohide, c.seconds);
        EXPECT_THAT(logText(), HasSubstr(c.log));
    }
    statusMenu.choose("menuToggle");
    EXPECT_EQ(app->state(), AppState::recording);
    statusMenu.choose("menuDictionary");
    EXPECT_EQ(panes, std::vector<std::string>{"dictionary"});  // --background opened no window

    // Items whose service this build lacks are disabled, and the rewrite's shortcut is not offered.
    for (const auto& e : statusMenu.entries) {
        if (e.action == "menuSTE" || e.action == "menuCheckForUpdates") {
            EXPECT_FALSE(e.enabled) << e.action;
            EXPECT_TRUE(e.shortcut.empty()) << e.action;
            EXPECT_FALSE(statusMenu.validate(e.action));
        }
    }
    // A new dictation key renames the header (and the rebuilt menu keeps the recording's title).
    setting("HOTKEY", "Pause");
    executor.runUntilIdle();
    EXPECT_EQ(statusMenu.entries[0].title, "Murmurly \xE2\x80\x94 hold Pause to dictate");
    EXPECT_EQ(statusMenu.titles["menuToggle"], "Stop & Transcribe");
}

TEST_F(AppDelegateTest, LaunchLogsItsLinesWarnsAboutAMissingKeyAndOpensTheAskedPane) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> panes;
    };
    for (const Case& c : {Case{{"--settings", "rules"}, {"rules"}}, Case{{"--settings"}, {"general"}},
                          Case{{"--weird", "x"}, {"general"}}, Case{{"--background"}, {}}}) {
        SCOPED_TRACE(c.args.size());
        SetUp();
        panes.clear();
        hud.messages.clear();
        noKey();
        AppDelegate::LaunchInfo info;
        info.version = "1.2.3";
        info.build = "7";
        info.path = "/usr/bin/murmurly";
        info.arguments = c.args;
        app->applicationDidFinishLaunching(info);
        EXPECT_EQ(panes, c.panes);
        ASSERT_EQ(hud.messages.size(), 1u);
        EXPECT_EQ(hud.messages[0].text, "\xE2\x9A\xA0\xEF\xB8\x8F No OpenRouter API key \xE2\x80\x94 add one in the "
                                        "window that just opened");
        EXPECT_EQ(hud.messages[0].autohide, 3.0);
    }
    EXPECT_THAT(logText(), HasSubstr("Murmurly 1.2.3 (build 7) \xE2\x80\x94 provisional live-typing build; path: "
                                     "/usr/bin/murmurly"));
    EXPECT_THAT(logText(), HasSubstr("Input repair revision: 2026-10-14-focus-backfill-v6"));
    EXPECT_THAT(logText(), HasSubstr("Launched (website build). Paste permission: true. Model: "));
    // The pill is placed once; no timer moves it while nothing happens (it follows the screens
    // and the pointer through their events itself), so the idle app does not wake for it.
    const int before = pill.repositions;
    EXPECT_GE(before, 1);
    executor.advanceBy(seconds(10));
    EXPECT_EQ(pill.repositions, before);
    // The microphone's answer is logged when it comes.
    EXPECT_THAT(logText(), Not(HasSubstr("Microphone access granted")));
    ASSERT_TRUE(microphoneAnswer);
    microphoneAnswer(false);
    EXPECT_THAT(logText(), HasSubstr("Microphone access granted: false"));
    app->applicationWillTerminate();
}

// A signed-in user's hosted service may run the model: the launch tells of a missing key only
// once the service has said what it runs, and not at all when it runs the model.
TEST_F(AppDelegateTest, ASignedInUsersMissingKeyIsToldOnlyOnceTheHostedServiceHasAnswered) {
    struct SignedIn : AccountGate {
        bool isSignedIn() override { return true; }
        bool handleURL(const std::string&) override { return false; }
    } signedIn;
    struct Service : HostedCoverage {
        bool covers(const std::string& model) const override { return runs && model == "openai/gpt-transcribe"; }
        bool coversLanguage() const override { return false; }
        bool runs = false;
    } service;
    account = &signedIn;
    hosted = &service;
    for (const bool runsTheModel : {true, false}) {
        SCOPED_TRACE(runsTheModel ? "runs the model" : "does not");
        makeApp();
        hud.messages.clear();
        noKey();
        service.runs = false;
        app->applicationDidFinishLaunching({});
        executor.advanceBy(seconds(5));
        EXPECT_TRUE(hudTexts().empty());
        service.runs = runsTheModel;
        center.post(notifications::proChanged);
        center.post(notifications::proChanged);  // the hourly refresh says nothing more
        executor.runUntilIdle();
        if (runsTheModel) {
            EXPECT_TRUE(hudTexts().empty());
        } else {
            EXPECT_EQ(hudTexts(), std::vector<std::string>{"\xE2\x9A\xA0\xEF\xB8\x8F No OpenRouter API key \xE2\x80\x94 "
                                                           "add one in the window that just opened"});
        }
        app->applicationWillTerminate();
        executor.runUntilIdle();
    }
}

TEST_F(AppDelegateTest, LaunchAsksForAccessibilityOnceThenLogsThePastePermission) {
    accessibility.trusted = false;
    app->applicationDidFinishLaunching({});
    EXPECT_EQ(accessibility.prompts, 1);
    EXPECT_TRUE(accessibilityPromptedBeforeLaunchLine);
    EXPECT_THAT(logText(), HasSubstr("Launched (website build). Paste permission: false. Model: "));
    app->applicationWillTerminate();
}

TEST_F(AppDelegateTest, OnlyURLsAreTakenAsLinksAndAnUnhandledOneIsLoggedWithoutItsQuery) {
    struct Case {
        std::string text;
        bool url;
    };
    for (const Case& c : {Case{"hushnote://auth?code=secret", true}, Case{"x-app+1.b:rest", true},
                          Case{"", false}, Case{"no scheme", false}, Case{":nothing", false},
                          Case{"1abc:x", false}, Case{"hush note://auth", false},
                          Case{"hushnote://auth\n[2026-01-01 00:00:00] forged line", false},
                          Case{"hushnote://" + std::string(AppDelegate::kMaxURLLength, 'a'), false}}) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(AppDelegate::isURL(c.text), c.url);
    }
    EXPECT_FALSE(app->handleURLEvent("hushnote://auth?code=secret"));
    EXPECT_THAT(logText(), HasSubstr("Ignored a link this build does not handle: hushnote://auth\n"));
    EXPECT_THAT(logText(), Not(HasSubstr("secret")));
    EXPECT_FALSE(app->handleURLEvent("hushnote://auth\nforged"));
    EXPECT_THAT(logText(), Not(HasSubstr("forged")));
}

TEST_F(AppDelegateTest, SettingsChangesRefreshTheCheckMarks) {
    app->applicationDidFinishLaunching({});
    config->setFlag("POLISH", false);
    executor.runUntilIdle();
    EXPECT_FALSE(statusMenu.checks["menuTogglePolish"]);
}

TEST(DictationContextTest, LineDescribesTheFieldAndTheDraftIsCutAtTheCaret) {
    EXPECT_EQ((DictationContext{"Mail", "AXTextField", {}}).line(), "Mail \xE2\x80\x94 a single-line text field");
    EXPECT_EQ((DictationContext{"Mail", "AXSecureTextField", {}}).line(), "Mail \xE2\x80\x94 a password field");
    EXPECT_EQ((DictationContext{"Mail", "", {}}).line(), "Mail");
    EXPECT_EQ((DictationContext{"Mail", "AXCell", {}}).line(), "Mail \xE2\x80\x94 AXCell field");
    EXPECT_TRUE((DictationContext{"a", "AXComboBox", {}}).isSingleLine());
    EXPECT_EQ(DictationContext::effectiveRole("AXTextField", "AXSearchField"), "AXSearchField");
    EXPECT_EQ(DictationContext::effectiveRole("AXTextField", "AXOther"), "AXTextField");

    EXPECT_EQ(DictationContext::draftBeforeCaret(std::string("h\xC3\xA9llo world"), 5), "h\xC3\xA9llo");
    EXPECT_EQ(DictationContext::draftBeforeCaret(std::string("  \n"), 3), std::nullopt);
    EXPECT_EQ(DictationContext::draftBeforeCaret(std::string(""), 0), std::nullopt);
    EXPECT_EQ(DictationContext::draftBeforeCaret(std::string("abc"), 99), "abc");  // no usable caret, short
    const std::string longText(600, 'x');
    EXPECT_EQ(DictationContext::draftBeforeCaret(longText, std::nullopt), std::nullopt);
    EXPECT_EQ(DictationContext::draftBeforeCaret(longText, 600)->size(), 500u);
}

TEST(SecondCopyTest, ThePlanFollowsTheArgumentsAndTheVersions) {
    EXPECT_EQ(planSecondCopy({"--background"}, "1.0", "2.0").kind, SecondCopyPlan::Kind::exitSilently);
    EXPECT_EQ(planSecondCopy({"--background", "hushnote://auth"}, "1.0", "1.0").kind,
              SecondCopyPlan::Kind::exitSilently);
    const auto url = planSecondCopy({"hushnote://auth?code=x"}, "1.0", "2.0");
    EXPECT_EQ(url.kind, SecondCopyPlan::Kind::handOverURL);
    EXPECT_EQ(url.url, "hushnote://auth?code=x");
    const auto alert = planSecondCopy({"--settings", "rules"}, "1.0", "");
    EXPECT_EQ(alert.kind, SecondCopyPlan::Kind::versionAlert);
    EXPECT_EQ(alert.alertTitle, "Murmurly unknown is still running");
    EXPECT_EQ(alert.alertMessage,
              "Quit the running Murmurly from its menu-bar menu, then reopen this copy to use version 1.0.");
    EXPECT_EQ(planSecondCopy({"--weird"}, "1.0", "1.0").kind, SecondCopyPlan::Kind::showSettings);
    // The running copy is asked for the pane named after "--settings"; without one, its default.
    EXPECT_EQ(planSecondCopy({"--settings", "rules"}, "1.0", "1.0").pane, "rules");
    EXPECT_EQ(planSecondCopy({"--settings"}, "1.0", "1.0").pane, "");
    EXPECT_EQ(planSecondCopy({}, "1.0", "1.0").pane, "");
}

// --- the on-device model ------------------------------------------------------------------------

TEST_F(AppDelegateTest, WithoutAnyKeyTheOfflineModelDictatesWithNeitherKeyNorConsent) {
    // A fresh install: no model chosen, no key, no consent given yet.
    config->set("MODEL", std::nullopt);
    noKey();
    defaults.setBool(AIConsent::defaultsKey, false);
    app->applicationDidFinishLaunching({});
    EXPECT_THAT(logText(), HasSubstr("Model: no API key configured \xE2\x80\x94 dictating offline with "
                                     "local/pocketsphinx-en-us"));
    EXPECT_TRUE(hud.messages.empty());

    key(true, 1.0);
    executor.advanceBy(seconds(1));
    EXPECT_EQ(app->state(), AppState::recording);
    EXPECT_TRUE(desktop.alertsFake.shown.empty());
    // Decoded while the user speaks: the streaming recorder feeds a live session.
    ASSERT_TRUE(session);
    ASSERT_TRUE(streaming.onPCM);
    key(false, 2.0);
    EXPECT_EQ(app->state(), AppState::transcribing);
    ASSERT_EQ(runs.size(), 1u);

    // The user's own server receives the dictation: that still asks first, and needs no key.
    SetUp();
    hud.messages.clear();
    setting("MODEL", "server/whisper-1");
    key(true, 5.0);
    executor.advanceBy(seconds(1));
    EXPECT_EQ(desktop.alertsFake.shown.size(), 1u);
    EXPECT_THAT(hudTexts(), Not(Contains(HasSubstr("API key"))));
}

// --- live typing ----------------------------------------------------------------------------------------

// A session whose answers a test sets, for the final delivery's branches.
class ScriptedLiveTyping : public LiveTypingSession {
public:
    bool preservesStreamedText() const override { return preserves; }
    bool showsLivePreview() const override { return preview; }
    bool hasAttemptedInsertion() const override { return attempted; }
    std::optional<double> lastAttemptedTokenStart() const override { return std::nullopt; }
    std::optional<double> pendingInsertionUntil() const override { return std::nullopt; }
    bool canVerifyInsertion() const override { return verifies; }
    bool awaitingAcknowledgement() const override { return waiting; }
    bool canFallbackToPaste() override { return fallback; }
    std::optional<std::string> pauseReason() const override { return reason; }
    void setOnPause(std::function<void()>) override {}
    void checkTarget() override {}
    void receive(const speech::LiveSpeechUpdate&) override {}
    using LiveTypingSession::receive;
    bool finish(const std::string&) override {
        ++finishes;
        waiting = waits-- > 0;
        return !waiting && done;
    }
    bool cancel() override { return true; }
    void repairOwnedText(const std::string&, Completion<bool> d) override { d(repairs); }

    bool preserves = false, preview = false, attempted = true, verifies = true, fallback = false, done = false,
         repairs = false;
    int waits = 0;
    bool waiting = false;
    int finishes = 0;
    std::optional<std::string> reason = std::string("host did not acknowledge edit in time");
};

TEST_F(AppDelegateTest, TheFinalDeliveryOfALiveSessionEndsInTheFieldAPasteARepairOrTheReviewCopy) {
    struct Case {
        const char* name;
        std::function<void(ScriptedLiveTyping&)> setup;
        const char* logLine;
        bool pasted;
        bool copied;
    };
    const Case cases[] = {
        {"finished and read back", [](auto& s) { s.done = true; },
         "Input: live insertion confirmed by text and caret readback", false, false},
        {"finished without readback (a terminal)", [](auto& s) { s.done = true; s.verifies = false; },
         "Input: keyboard events sent; host readback unavailable", false, false},
        {"the host is slow: finish is asked again", [](auto& s) { s.done = true; s.waits = 3; },
         "Input: live insertion confirmed by text and caret readback", false, false},
        {"nothing typed, field unchanged", [](auto& s) { s.fallback = true; s.attempted = false; },
         "Input: live insertion absent in unchanged field; using paste on Stop", true, false},
        {"a preview session", [](auto& s) { s.fallback = true; s.preview = true; s.attempted = false; },
         "Input: compatibility preview complete; using paste on Stop", true, false},
        {"paused before writing", [](auto& s) { s.attempted = false; },
         "Final insertion: live typing paused (host did not acknowledge edit in time) before writing; pasting", true,
         false},
        {"paused after typing, repaired", [](auto& s) { s.repairs = true; },
         "Input: repair confirmed by readback", false, false},
        {"paused after typing, the field is not empty", [](auto& s) { s.reason.reset(); },
         "Final insertion needs review: target/edit change", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delivery.pasted.clear();
        delivery.copied.clear();
        auto field = focusField("gedit", "AXTextArea");
        // The field ends with the final text: a repair is confirmed, and the field is not empty.
        field->attributes[platform::kAXValue] = std::string("Final text");
        field->attributes[platform::kAXSelectedTextRange] = platform::AXRange{10, 0};
        auto live = std::make_shared<ScriptedLiveTyping>();
        c.setup(*live);
        app->completeLiveDelivery(live, "Final text", false, {});
        executor.advanceBy(seconds(1));
        EXPECT_THAT(logText(), HasSubstr(c.logLine));
        EXPECT_EQ(delivery.pasted, c.pasted ? std::vector<std::string>{"Final text"} : std::vector<std::string>{});
        EXPECT_EQ(delivery.copied, c.copied ? std::vector<std::string>{"Final text"} : std::vector<std::string>{});
        EXPECT_EQ(app->state(), AppState::idle);
    }
    // Return ended the dictation: nothing goes anywhere, whatever the session.
    streamingModel();
    app->startRecording();
    app->handleReturn(36, false);
    auto live = std::make_shared<ScriptedLiveTyping>();
    live->done = true;
    delivery.pasted.clear();
    app->completeLiveDelivery(live, "Final text", false, {});
    EXPECT_EQ(live->finishes, 0);
    EXPECT_TRUE(delivery.pasted.empty());
    EXPECT_EQ(hudTexts().back(), "Dictation stopped \xC2\xB7 final transcript saved");
}

TEST_F(AppDelegateTest, StreamedWordsAreTypedIntoTheFocusedFieldWhileRecording) {
    streamingModel();
    auto field = focusField("gedit", "AXTextArea");
    desktop.posterFake.onPost = [this](const platform::KeyboardEvent& e) { accessibility.applyKey(e, ""); };
    app->startRecording();
    executor.advanceBy(seconds(0.3));  // the focus holds: a session is made for it
    liveUpdate(speech::LiveSpeechUpdate{"hello wor", {{"hello", 300.0}, {" wor", 700.0}}});
    executor.runUntilIdle();
    liveUpdate(speech::LiveSpeechUpdate{"hello world", {{"hello", 300.0}, {" world", 700.0}}});
    executor.runUntilIdle();
    EXPECT_EQ(std::get<std::string>(field->attributes[platform::kAXValue]), "hello world");
    EXPECT_THAT(logText(), HasSubstr("Input: mode=keyboard-with-AX-readback app=gedit"));
    EXPECT_THAT(logText(), HasSubstr("Input: first words typed after"));
    EXPECT_FALSE(app->livePreviewOnly());
    EXPECT_FALSE(desktop.backspaceTapsFake.held()) << "Backspace belongs to the field being typed into";
    ASSERT_TRUE(app->liveTyping());
    app->completeLiveDelivery(app->liveTyping(), "Hello world.", false, {});
    executor.runUntilIdle();
    EXPECT_EQ(std::get<std::string>(field->attributes[platform::kAXValue]), "Hello world.");
    EXPECT_THAT(logText(), HasSubstr("Input: live insertion confirmed by text and caret readback"));
}

TEST_F(AppDelegateTest, WithNoFieldTheWordsArePreviewedAndBackspaceEditsThePreview) {
    streamingModel();
    app->startRecording();
    executor.advanceBy(seconds(0.3));
    EXPECT_TRUE(app->livePreviewOnly());
    liveUpdate(speech::LiveSpeechUpdate{"call Anna, then Bob", {{"call", 100.0}, {" Anna,", 500.0}, {" then", 900.0}, {" Bob", 1300.0}}});
    executor.runUntilIdle();
    EXPECT_EQ(hud.live.back(), "call Anna, then Bob");
    ASSERT_TRUE(desktop.backspaceTapsFake.held());
    auto& taps = desktop.backspaceTapsFake;
    EXPECT_TRUE(taps.press({true, false, false}));  // Ctrl+Backspace: a word
    EXPECT_EQ(hud.live.back(), "call Anna, then ");
    EXPECT_TRUE(taps.press({false, false, false}));  // a character: the space
    EXPECT_EQ(hud.live.back(), "call Anna, then");
    EXPECT_TRUE(taps.press({false, true, false}));  // Alt+Backspace: a word
    EXPECT_EQ(hud.live.back(), "call Anna, ");
    EXPECT_TRUE(taps.press({true, false, true}));  // Ctrl+Shift+Backspace: everything
    EXPECT_EQ(hud.live.back(), "");
    EXPECT_FALSE(taps.press({false, false, false})) << "an empty preview lets Backspace go on";
    // Speech after the edit is appended; the stop hands the edited draft to the pipeline.
    liveUpdate(speech::LiveSpeechUpdate{"call Anna, then Bob okay", {{"call", 100.0}, {" Anna,", 500.0}, {" then", 900.0}, {" Bob", 1300.0}, {" okay", 1700.0}}});
    executor.runUntilIdle();
    EXPECT_EQ(hud.live.back(), " okay");
    executor.advanceBy(seconds(1));
    app->stopAndTranscribe();
    EXPECT_FALSE(taps.held());
    ASSERT_EQ(pipeline.runs.size(), 1u);
    const auto& draft = pipeline.runs[0].dictation.previewDraft;
    ASSERT_TRUE(draft);
    EXPECT_TRUE(draft->edited());
    EXPECT_EQ(draft->tail(), " okay");
    EXPECT_FALSE(pipeline.runs[0].dictation.liveTyping) << "the edit ended live typing: the draft is pasted";
}

}  // namespace
}  // namespace murmurly
