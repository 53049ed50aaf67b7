// The screenshot for Polish with the real app: with SCREEN_CONTEXT on, a dictation into a Qt or GTK
// field takes a picture of the test window (which shows a product name), reads its text, and the
// polish request to the stand-in on 127.0.0.1 carries the JPEG and the words read; the answer that
// spells the name the way the screen does is pasted. Speech plays into the private audio server.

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

constexpr const char* kHeard = "please deploy hyper liquid to staging today";
constexpr const char* kPolished = "Please deploy Hyperliquid to staging today";
constexpr const char* kOnScreen = "Hyperliquid dashboard";
constexpr int kLaunchMs = 15000;
constexpr int kOutcomeMs = 15000;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ScreenContextDesktopTest : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        test::application();
        speechDir_ = new test::TempDir;
        speech_ = speechDir_->path() / "speech.wav";
        QProcess::execute("espeak-ng", {"-w", QString::fromStdString(speech_.string()), kHeard});
    }
    static void TearDownTestSuite() {
        delete speechDir_;
        speechDir_ = nullptr;
    }

    void SetUp() override {
        service_.handler = [this](const test::HttpExchange& x) -> test::HttpAnswer {
            if (x.target == "/api/v1/audio/transcriptions")
                return {200, QJsonDocument(QJsonObject{{"text", kHeard}}).toJson(QJsonDocument::Compact).toStdString()};
            if (x.target != "/api/v1/chat/completions") return {404, "{}"};
            chat_.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(x.body)).object());
            const QJsonObject message{{"role", "assistant"}, {"content", kPolished}};
            const QJsonObject reply{{"choices", QJsonArray{QJsonObject{{"message", message}}}}};
            return {200, QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()};
        };
        ASSERT_TRUE(keyboard_.available());
        desktop_ = std::make_unique<test::RealDesktop>();
        std::ofstream(settings_.path() / ".env")
            << "MODEL=openai/gpt-transcribe\nOPENROUTER_API_KEY=sk-test\nOPENROUTER_BASE_URL=" << service_.base()
            << "\nPOLISH=1\nSCREEN_CONTEXT=1\nPOLISH_SCREEN_MODEL=test/screen\nSOUNDS=0\nHOTKEY=Control_R\nUPDATES=0\n";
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
        app_.setProcessEnvironment(env);
        app_.setProcessChannelMode(QProcess::ForwardedChannels);
        app_.start(MURMURLY_BINARY, {"--background"});
        ASSERT_TRUE(runUntil([&] { return has("Launched"); }, kLaunchMs));
        field_ = std::make_unique<TestApp>(GetParam());
        ASSERT_NE(field_->pid, 0);
        ASSERT_TRUE(field_->set("multi", kOnScreen));
        ASSERT_TRUE(desktop_->focused(*field_, "single", "AXTextField"));
    }
    void TearDown() override {
        keyboard_.key("Control_R", false);
        if (HasFailure()) std::cerr << "--- hushnote.log ---\n" << log() << "\n";
        field_.reset();
        app_.terminate();
        if (!app_.waitForFinished(5000)) app_.kill();
        desktop_.reset();
    }
    std::string log() const { return readText(settings_.path() / "hushnote.log"); }
    bool has(const std::string& line) const { return log().find(line) != std::string::npos; }

    static inline test::TempDir* speechDir_ = nullptr;
    static inline fs::path speech_;

    test::UserKeyboard keyboard_;
    test::LocalHttpServer service_;
    std::vector<QJsonObject> chat_;
    test::TempDir settings_;
    test::TempDir runtime_;
    QProcess app_;
    std::unique_ptr<test::RealDesktop> desktop_;
    std::unique_ptr<TestApp> field_;
};

TEST_P(ScreenContextDesktopTest, TheWordsOnScreenReachThePolishPrompt) {
    keyboard_.key("Control_R", true);
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
    player.setProcessEnvironment(env);
    player.start("paplay", {"--device=vmic_sink", QString::fromStdString(speech_.string())});
    ASSERT_TRUE(runUntil([&] { return player.state() == QProcess::NotRunning; }, kOutcomeMs));
    keyboard_.key("Control_R", false);

    ASSERT_TRUE(runUntil([&] { return field_->value("single").value_or("") == kPolished; }, kOutcomeMs))
        << "the field holds \"" << field_->value("single").value_or("(no answer)") << "\"";
    ASSERT_EQ(chat_.size(), 1u);
    const QJsonObject& body = chat_[0];
    EXPECT_EQ(body["model"].toString(), "test/screen");
    const QJsonArray messages = body["messages"].toArray();
    const QString system = messages[0].toObject()["content"].toString();
    const qsizetype screen = system.indexOf("\n\nON SCREEN\n");
    ASSERT_GE(screen, 0) << system.toStdString();
    EXPECT_GT(system.indexOf("Hyperliquid", screen), screen) << system.mid(screen).toStdString();
    const QJsonArray parts = messages[1].toObject()["content"].toArray();
    ASSERT_EQ(parts.size(), 2);
    const QString url = parts[0].toObject()["image_url"].toObject()["url"].toString();
    ASSERT_TRUE(url.startsWith("data:image/jpeg;base64,"));
    EXPECT_TRUE(QByteArray::fromBase64(url.mid(23).toLatin1()).startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(parts[1].toObject()["text"].toString().toLower().toStdString(), std::string("the dictation:\n") + kHeard);
    EXPECT_TRUE(has("Screenshot: ")) << log();
    EXPECT_TRUE(has("Polished via test/screen with a screenshot: Please deploy Hyperliquid"));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ScreenContextDesktopTest, ::testing::Values("qt", "gtk"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace murmurly
