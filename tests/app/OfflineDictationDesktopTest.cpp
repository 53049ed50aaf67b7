// A fresh install dictates offline: the real app, started with no model chosen, no key anywhere and
// no consent given, on the headless desktop. The user holds Right Ctrl while a real recorded
// sentence (pocketsphinx-testdata's "go forward ten meters") plays into the private audio server's
// virtual microphone; the offline engine decodes it while it plays and the words land in a Qt
// field. Nothing is asked and no network is used.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "delivery/DesktopHarness.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;
using test::runUntil;
using test::TestApp;

constexpr int kLaunchMs = 15000;
constexpr int kOutcomeMs = 10000;
constexpr const char* kRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class OfflineDictationDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        test::application();
        ASSERT_TRUE(fs::exists(kRecording)) << "install pocketsphinx-testdata";
        ASSERT_TRUE(keyboard_.available()) << "no \"Xvfb keyboard\" device";
        desktop_ = std::make_unique<test::RealDesktop>();
        ASSERT_TRUE(desktop_->ax.isProcessTrusted()) << "the accessibility bus is not enabled";

        // What a first start writes, less the sounds and the update checks; no MODEL, no key.
        std::ofstream(settings_.path() / ".env") << "SOUNDS=0\nUPDATES=0\nAUTOLEARN=0\nPOLISH=0\nHOTKEY=Control_R\n";
        fs::create_directories(runtime_.path() / "home");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"OPENROUTER_API_KEY", "GEMINI_API_KEY", "SONIOX_API_KEY", "XFYUN_APP_ID",
                                 "XFYUN_API_KEY", "XFYUN_API_SECRET", "HUSHNOTE_MODEL"})
            env.remove(name);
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
        ASSERT_TRUE(runUntil([&] { return app_.state() == QProcess::NotRunning || loaded(); }, kLaunchMs))
            << "the offline model was not loaded at start-up";
    }
    void TearDown() override {
        keyboard_.key("Control_R", false);
        if (HasFailure()) std::cerr << "--- hushnote.log ---\n" << log();
        if (app_.state() != QProcess::NotRunning) {
            app_.terminate();
            if (!runUntil([&] { return app_.state() == QProcess::NotRunning; }, 5000)) {
                app_.kill();
                app_.waitForFinished(2000);
            }
        }
        field_.reset();
        desktop_.reset();
    }
    std::string log() const { return readText(settings_.path() / "hushnote.log"); }
    bool loaded() const { return log().find("Offline: loaded the PocketSphinx model") != std::string::npos; }
    bool recording() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(runtime_.path(), ec)) {
            if (entry.path().filename().string().starts_with("hushnote-")) return true;
        }
        return false;
    }
    bool play() {
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
        player.setProcessEnvironment(env);
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start("paplay", {"--device=vmic_sink", "--raw", "--rate=16000", "--channels=1", "--format=s16le", kRecording});
        return runUntil([&] { return player.state() == QProcess::NotRunning; }, kOutcomeMs) &&
               player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
    }

    test::TempDir settings_;
    test::TempDir runtime_;
    QProcess app_;
    test::UserKeyboard keyboard_;
    std::unique_ptr<test::RealDesktop> desktop_;
    std::unique_ptr<TestApp> field_;
};

TEST_F(OfflineDictationDesktopTest, AFreshInstallDictatesARecordedSentenceIntoTheField) {
    EXPECT_NE(log().find("no API key configured \xE2\x80\x94 dictating offline with local/pocketsphinx-en-us"),
              std::string::npos);
    field_ = std::make_unique<TestApp>("qt");
    ASSERT_NE(field_->pid, 0);
    ASSERT_TRUE(desktop_->focused(*field_, "multi", "AXTextArea"));

    keyboard_.key("Control_R", true);
    ASSERT_TRUE(runUntil([&] { return recording(); }, 5000)) << "holding the key recorded nothing";
    ASSERT_TRUE(play()) << "paplay failed";
    keyboard_.key("Control_R", false);

    ASSERT_TRUE(runUntil([&] { return field_->value("multi") == "Go forward ten meters"; }, kOutcomeMs))
        << "the field holds \"" << field_->value("multi").value_or("(no answer)") << "\"";
    EXPECT_EQ(log().find("Offline: loaded the PocketSphinx model"), log().rfind("Offline: loaded the PocketSphinx model"))
        << "the model was loaded more than once";
}

}  // namespace
}  // namespace murmurly
