// Correction learning with the real app on the headless desktop: a dictation lands in a Qt or GTK
// field, the user fixes the misheard word on the X server's own keyboard, and the fix becomes a
// learned rule that corrects the next dictation of the same speech. The transcription service on
// 127.0.0.1 always answers with the misheard sentence.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "delivery/DesktopHarness.h"
#include "speech/LocalServers.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;
using test::runUntil;
using test::TestApp;

constexpr const char* kTranscriptionPath = "/api/v1/audio/transcriptions";
// What the service hears in the speech, whatever was said: the product name is misheard.
constexpr const char* kMisheard = "We deploy on Kubernetis today.";
constexpr const char* kCorrected = "We deploy on Kubernetes today.";
constexpr const char* kSpoken = "We deploy on Kubernetes today.";
constexpr int kLaunchMs = 15000;
constexpr int kOutcomeMs = 10000;
// Longer than the 3 s an edit must stay unchanged, with the poll interval on top.
constexpr int kSettleMs = 4000;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One copy of the app with correction learning on, its own settings, clip folder and home.
class LearningApp {
public:
    explicit LearningApp(const std::string& serviceBase) {
        std::ofstream(settings_.path() / ".env")
            << "MODEL=openai/gpt-transcribe\nOPENROUTER_API_KEY=sk-test\nOPENROUTER_BASE_URL=" << serviceBase
            << "\nPOLISH=0\nAUTOLEARN=1\nSOUNDS=0\nHOTKEY=Control_R\nUPDATES=0\n";
        std::ofstream(settings_.path() / "defaults.json") << R"({"AIConsentV1": true})" << "\n";
        fs::create_directories(runtime_.path() / "home");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"OPENROUTER_API_KEY", "GEMINI_API_KEY", "SONIOX_API_KEY", "HUSHNOTE_MODEL"}) env.remove(name);
        env.insert("DISPLAY", MURMURLY_TEST_DISPLAY);
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" MURMURLY_TEST_DESKTOP_DIR "/bus");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
        env.insert("HUSHNOTE_HOME", QString::fromStdString(settings_.path().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path().string()));
        env.insert("HOME", QString::fromStdString((runtime_.path() / "home").string()));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(MURMURLY_BINARY, {"--background"});
    }
    ~LearningApp() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!runUntil([&] { return process_.state() == QProcess::NotRunning; }, 5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    LearningApp(const LearningApp&) = delete;
    LearningApp& operator=(const LearningApp&) = delete;

    bool launched() {
        return runUntil([&] { return process_.state() == QProcess::NotRunning || has("Launched"); }, kLaunchMs) &&
               process_.state() == QProcess::Running;
    }
    std::string log() const { return readText(settings_.path() / "hushnote.log"); }
    bool has(const std::string& line) const { return log().find(line) != std::string::npos; }
    bool hasClip() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(runtime_.path(), ec)) {
            if (entry.path().filename().string().starts_with("hushnote-")) return true;
        }
        return false;
    }
    // The learned rule from `from`, as the rules file holds it.
    std::optional<QJsonObject> learnedRule(const std::string& from) const {
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(readText(settings_.path() / "replacements.json")));
        const QJsonArray rules = doc.isArray() ? doc.array() : doc.object()["rules"].toArray();
        for (const auto& r : rules) {
            const QJsonObject rule = r.toObject();
            if (rule["from"].toString().toStdString() == from) return rule;
        }
        return std::nullopt;
    }
    std::string rulesFile() const { return readText(settings_.path() / "replacements.json"); }

private:
    test::TempDir settings_;
    test::TempDir runtime_;
    QProcess process_;
};

class LearningDesktopTest : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        test::application();
        speechDir_ = new test::TempDir;
        speech_ = speechDir_->path() / "speech.wav";
        QProcess::execute("espeak-ng", {"-w", QString::fromStdString(speech_.string()), kSpoken});
    }
    static void TearDownTestSuite() {
        delete speechDir_;
        speechDir_ = nullptr;
    }

    void SetUp() override {
        service_.handler = [](const test::HttpExchange& x) -> test::HttpAnswer {
            if (x.method != "POST" || x.target != kTranscriptionPath) return {404, R"({"error":{"message":"No"}})"};
            return {200, QJsonDocument(QJsonObject{{"text", kMisheard}}).toJson(QJsonDocument::Compact).toStdString()};
        };
        ASSERT_TRUE(keyboard_.available()) << "no \"Xvfb keyboard\" device";
        desktop_ = std::make_unique<test::RealDesktop>();
        ASSERT_TRUE(desktop_->ax.isProcessTrusted()) << "the accessibility bus is not enabled";
        app_ = std::make_unique<LearningApp>(service_.base());
        ASSERT_TRUE(app_->launched()) << "the app never logged its launch";
        field_ = std::make_unique<TestApp>(GetParam());
        ASSERT_NE(field_->pid, 0);
        ASSERT_TRUE(desktop_->focused(*field_, "multi", "AXTextArea")) << "the field never had the focus";
    }
    void TearDown() override {
        keyboard_.key("Control_R", false);
        if (HasFailure() && app_) std::cerr << "--- hushnote.log ---\n" << app_->log() << "--- rules ---\n" << app_->rulesFile() << "\n";
        field_.reset();
        app_.reset();
        desktop_.reset();
    }

    void tap(const std::string& keysym) {
        keyboard_.key(keysym, true);
        keyboard_.key(keysym, false);
    }
    void chord(const std::string& modifier, const std::string& keysym) {
        keyboard_.key(modifier, true);
        tap(keysym);
        keyboard_.key(modifier, false);
    }
    // Letters and spaces as the user types them.
    void type(const std::string& text) {
        for (char c : text) {
            if (c == ' ') {
                tap("space");
            } else if (std::isupper(static_cast<unsigned char>(c))) {
                chord("Shift_L", std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c)))));
            } else {
                tap(std::string(1, c));
            }
        }
    }
    // Selects the word before the caret, as Ctrl+Shift+Left does in both toolkits.
    void selectWordBefore() {
        keyboard_.key("Control_L", true);
        keyboard_.key("Shift_L", true);
        tap("Left");
        keyboard_.key("Shift_L", false);
        keyboard_.key("Control_L", false);
    }

    // Holds the dictation key while the speech plays; the app pastes what the service answers.
    void dictate() {
        keyboard_.key("Control_R", true);
        ASSERT_TRUE(runUntil([&] { return app_->hasClip(); }, 5000)) << "holding the key recorded nothing";
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
        player.setProcessEnvironment(env);
        player.start("paplay", {"--device=vmic_sink", QString::fromStdString(speech_.string())});
        ASSERT_TRUE(runUntil([&] { return player.state() == QProcess::NotRunning; }, kOutcomeMs));
        keyboard_.key("Control_R", false);
    }
    std::string field() { return field_->value("multi").value_or("(no answer)"); }
    void wait(int ms) {
        QElapsedTimer t;
        t.start();
        runUntil([&] { return t.elapsed() > ms; }, ms + 1000);
    }

    static inline test::TempDir* speechDir_ = nullptr;
    static inline fs::path speech_;

    test::UserKeyboard keyboard_;
    test::LocalHttpServer service_;
    std::unique_ptr<test::RealDesktop> desktop_;
    std::unique_ptr<LearningApp> app_;
    std::unique_ptr<TestApp> field_;
};

TEST_P(LearningDesktopTest, AWordFixedAfterADictationCorrectsTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(runUntil([&] { return field() == kMisheard; }, kOutcomeMs)) << "the field holds \"" << field() << "\"";
    ASSERT_TRUE(runUntil([&] { return app_->has("Auto-learn: watching"); }, kOutcomeMs)) << "no watch began";

    // The caret is after the pasted text: step over " today." and retype the misheard word.
    for (int i = 0; i < 7; ++i) tap("Left");
    selectWordBefore();
    type("Kubernetes");
    ASSERT_TRUE(runUntil([&] { return field() == kCorrected; }, kOutcomeMs)) << "the field holds \"" << field() << "\"";

    ASSERT_TRUE(runUntil([&] { return app_->learnedRule("Kubernetis").has_value(); }, kSettleMs + 2000))
        << "no rule was learned";
    const QJsonObject rule = *app_->learnedRule("Kubernetis");
    EXPECT_EQ(rule["to"].toString().toStdString(), "Kubernetes");
    EXPECT_TRUE(rule["learned"].toBool());
    // The rule is saved before the line is logged.
    EXPECT_TRUE(runUntil([&] { return app_->has("Learned correction: Kubernetis -> Kubernetes"); }, kOutcomeMs));

    // The same speech again: the rule corrects it on its way into the field.
    ASSERT_TRUE(field_->set("multi", ""));
    ASSERT_NO_FATAL_FAILURE(dictate());
    EXPECT_TRUE(runUntil([&] { return field() == kCorrected; }, kOutcomeMs)) << "the field holds \"" << field() << "\"";
}

TEST_P(LearningDesktopTest, TypingOnOrAnOrdinaryWordLearnsNothingAndClearingEndsTheWatch) {
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(runUntil([&] { return field() == kMisheard; }, kOutcomeMs)) << "the field holds \"" << field() << "\"";
    ASSERT_TRUE(runUntil([&] { return app_->has("Auto-learn: watching"); }, kOutcomeMs)) << "no watch began";

    // "today" becomes "tomorrow": an ordinary word, skipped with its reason.
    tap("Left");
    selectWordBefore();
    type("tomorrow");
    EXPECT_TRUE(runUntil([&] {
        return app_->has("Auto-learn: ignored \xE2\x80\x9Ctoday\xE2\x80\x9D \xE2\x86\x92 \xE2\x80\x9Ctomorrow\xE2\x80\x9D "
                         "(\xE2\x80\x9Ctomorrow\xE2\x80\x9D is an ordinary word");
    }, kSettleMs + 2000)) << "the ordinary word was not skipped";

    // A new sentence after the text learns nothing and ends nothing.
    tap("End");
    type(" Then we test");
    wait(kSettleMs);
    EXPECT_FALSE(app_->has("Learned correction"));
    EXPECT_FALSE(app_->has("replaced wholesale"));

    // Clearing the field ends the watch.
    chord("Control_L", "a");
    tap("BackSpace");
    EXPECT_TRUE(runUntil([&] {
        return app_->has("Auto-learn: the pasted text was replaced wholesale (sent, cleared, or rewritten) "
                         "\xE2\x80\x94 stopped watching");
    }, kOutcomeMs));
    EXPECT_FALSE(app_->learnedRule("today").has_value());
}

INSTANTIATE_TEST_SUITE_P(Toolkits, LearningDesktopTest, ::testing::Values("qt", "gtk"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace murmurly
