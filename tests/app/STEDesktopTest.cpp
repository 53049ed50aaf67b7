// Alt+S with the real app on the headless desktop: the shortcut pressed on the X server's own
// keyboard rewrites a Qt or GTK field in place (a stand-in of the chat-completions endpoint on
// 127.0.0.1 answers), confirmed by reading the field back; a selection alone is rewritten; a
// password field and a terminal are refused and nothing is sent.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <iostream>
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

constexpr const char* kSpoken = "so you need to set up the pump and then you should turn it on";
constexpr const char* kRewritten = "1. Install the pump.\n2. Turn on the pump.";
constexpr int kLaunchMs = 15000;
constexpr int kOutcomeMs = 10000;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The app with an OpenRouter key pointed at the stand-in.
class RewritingApp {
public:
    explicit RewritingApp(const std::string& serviceBase) {
        std::ofstream(settings_.path() / ".env")
            << "MODEL=openai/gpt-transcribe\nOPENROUTER_API_KEY=sk-test\nOPENROUTER_BASE_URL=" << serviceBase
            << "\nSTE_MODEL=test/ste\nPOLISH=0\nSOUNDS=0\nHOTKEY=Control_R\nUPDATES=0\n";
        std::ofstream(settings_.path() / "defaults.json") << R"({"AIConsentV1": true})" << "\n";
        fs::create_directories(runtime_.path() / "home");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"OPENROUTER_API_KEY", "GEMINI_API_KEY", "SONIOX_API_KEY", "HUSHNOTE_MODEL"}) env.remove(name);
        env.insert("DISPLAY", MURMURLY_TEST_DISPLAY);
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" MURMURLY_TEST_DESKTOP_DIR "/bus");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HUSHNOTE_HOME", QString::fromStdString(settings_.path().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path().string()));
        env.insert("HOME", QString::fromStdString((runtime_.path() / "home").string()));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(MURMURLY_BINARY, {"--background"});
    }
    ~RewritingApp() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!runUntil([&] { return process_.state() == QProcess::NotRunning; }, 5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    RewritingApp(const RewritingApp&) = delete;
    RewritingApp& operator=(const RewritingApp&) = delete;

    bool launched() {
        return runUntil([&] { return process_.state() == QProcess::NotRunning || has("Launched"); }, kLaunchMs) &&
               process_.state() == QProcess::Running;
    }
    std::string log() const { return readText(settings_.path() / "hushnote.log"); }
    bool has(const std::string& line) const { return log().find(line) != std::string::npos; }

private:
    test::TempDir settings_;
    test::TempDir runtime_;
    QProcess process_;
};

class STEDesktopTest : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        test::application();
    }

    void SetUp() override {
        service_.handler = [this](const test::HttpExchange& x) -> test::HttpAnswer {
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(x.body)).object();
            const QJsonArray messages = body["messages"].toArray();
            asked_.push_back(messages[1].toObject()["content"].toString().toStdString());
            const std::string answer = asked_.back() == kSpoken ? kRewritten : "Turn on the pump.";
            const QJsonObject message{{"role", "assistant"}, {"content", QString::fromStdString(answer)}};
            const QJsonObject reply{{"choices", QJsonArray{QJsonObject{{"message", message}}}}};
            return {200, QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()};
        };
        ASSERT_TRUE(keyboard_.available()) << "no \"Xvfb keyboard\" device";
        desktop_ = std::make_unique<test::RealDesktop>();
        ASSERT_TRUE(desktop_->ax.isProcessTrusted()) << "the accessibility bus is not enabled";
        app_ = std::make_unique<RewritingApp>(service_.base());
        ASSERT_TRUE(app_->launched()) << "the app never logged its launch";
        ASSERT_TRUE(runUntil([&] { return app_->has("STE: Alt+S rewrites the focused field, or the last transcript"); }))
            << "Alt+S was not registered";
        field_ = std::make_unique<TestApp>(GetParam());
        ASSERT_NE(field_->pid, 0);
    }
    void TearDown() override {
        keyboard_.key("Alt_L", false);
        if (HasFailure() && app_) std::cerr << "--- hushnote.log ---\n" << app_->log() << "\n";
        field_.reset();
        app_.reset();
        desktop_.reset();
    }

    void altS() {
        keyboard_.key("Alt_L", true);
        keyboard_.key("s", true);
        keyboard_.key("s", false);
        keyboard_.key("Alt_L", false);
    }
    std::string value(const std::string& field) { return field_->value(field).value_or("(no answer)"); }

    test::UserKeyboard keyboard_;
    test::LocalHttpServer service_;
    std::vector<std::string> asked_;
    std::unique_ptr<test::RealDesktop> desktop_;
    std::unique_ptr<RewritingApp> app_;
    std::unique_ptr<TestApp> field_;
};

TEST_P(STEDesktopTest, AltSRewritesTheFocusedFieldInPlace) {
    ASSERT_TRUE(field_->set("multi", kSpoken));
    ASSERT_TRUE(desktop_->focused(*field_, "multi", "AXTextArea"));
    altS();
    EXPECT_TRUE(runUntil([&] { return value("multi") == kRewritten; }, kOutcomeMs))
        << "the field holds \"" << value("multi") << "\"";
    EXPECT_TRUE(runUntil([&] { return app_->has("STE: field rewritten in place, confirmed by readback"); }, kOutcomeMs));
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], kSpoken);
}

TEST_P(STEDesktopTest, ASelectionAloneIsRewrittenAndTheRestOfTheFieldStays) {
    ASSERT_TRUE(field_->set("multi", std::string("Note: turn on the pump. Thanks")));
    ASSERT_TRUE(desktop_->focused(*field_, "multi", "AXTextArea"));
    ASSERT_TRUE(field_->command("select multi 6 17", "selected multi"));
    altS();
    EXPECT_TRUE(runUntil([&] { return value("multi") == "Note: Turn on the pump. Thanks"; }, kOutcomeMs))
        << "the field holds \"" << value("multi") << "\"";
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], "turn on the pump.");
    EXPECT_TRUE(runUntil([&] { return app_->has("STE requested for the selection (17 chars)"); }, kOutcomeMs));
}

TEST_P(STEDesktopTest, AFieldChangedWhileRewritingGetsNothingPasted) {
    ASSERT_TRUE(field_->set("multi", kSpoken));
    ASSERT_TRUE(desktop_->focused(*field_, "multi", "AXTextArea"));
    auto answer = service_.handler;
    service_.handler = [&](const test::HttpExchange& x) {
        // The user types on while the model thinks.
        EXPECT_TRUE(field_->set("multi", "typed meanwhile"));
        return answer(x);
    };
    altS();
    EXPECT_TRUE(runUntil([&] { return app_->has("STE: not pasted \xE2\x80\x94 the field changed while rewriting"); },
                         kOutcomeMs));
    EXPECT_EQ(value("multi"), "typed meanwhile");
}

TEST_P(STEDesktopTest, APasswordFieldIsRefusedAndNothingIsSent) {
    ASSERT_TRUE(field_->set("password", "turn on the pump"));
    ASSERT_TRUE(desktop_->focused(*field_, "password", "AXTextField"));
    altS();
    EXPECT_TRUE(runUntil([&] { return app_->has("STE ignored: the focused field is a password field"); }, kOutcomeMs));
    EXPECT_EQ(value("password"), "turn on the pump");
    EXPECT_TRUE(asked_.empty());
}

INSTANTIATE_TEST_SUITE_P(Toolkits, STEDesktopTest, ::testing::Values("qt", "gtk"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// A terminal is never typed over: xterm has no accessible text, and is known by its class.
TEST(STEDesktopTerminalTest, ATerminalIsRefusedAndNothingIsSent) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    test::application();
    test::UserKeyboard keyboard;
    ASSERT_TRUE(keyboard.available());
    test::LocalHttpServer service;
    int asked = 0;
    service.handler = [&](const test::HttpExchange&) {
        ++asked;
        return test::HttpAnswer{500, "{}"};
    };
    test::RealDesktop desktop;
    RewritingApp app(service.base());
    ASSERT_TRUE(app.launched());
    ASSERT_TRUE(runUntil([&] { return app.has("STE: Alt+S rewrites"); }));
    QProcess xterm;
    xterm.start("xterm", {"-e", "sleep", "60"});
    ASSERT_TRUE(runUntil([&] {
        auto front = desktop.workspace.frontmostApplication();
        return front && QString::fromStdString(front->appId).toLower() == "xterm";
    }, kLaunchMs)) << "xterm never came to the front";
    keyboard.key("Alt_L", true);
    keyboard.key("s", true);
    keyboard.key("s", false);
    keyboard.key("Alt_L", false);
    EXPECT_TRUE(runUntil([&] { return app.has("STE: no field to rewrite (xterm is a terminal)"); }, kOutcomeMs))
        << app.log();
    EXPECT_EQ(asked, 0);  // and no transcript to fall back on
    xterm.kill();
    xterm.waitForFinished(2000);
}

}  // namespace
}  // namespace murmurly
