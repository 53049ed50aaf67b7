// The screenshot for Polish on GNOME: headless gnome-shell with the desktop portal
// (scripts/test-gnome.sh with MURMURLY_TEST_GNOME_SHELL=1, where screenshots are allowed as after
// the user's first answer), the real app started and stopped by `murmurly toggle`, speech from the
// private audio server's virtual microphone, a transcription and polish stand-in on 127.0.0.1, and
// the Qt and GTK test applications as native Wayland clients showing the words the polish prompt
// must get.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QStringList>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/WaylandAppHarness.h"
#include "delivery/DesktopHarness.h"
#include "platform/linux/wayland/AtspiWorkspace.h"
#include "platform/linux/wayland/MutterRemoteDesktop.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;
using test::kOutcomeMs;
using test::Murmurly;
using test::runUntil;
using test::TestApp;
using test::TranscriptionService;

constexpr const char* kSpoken = "Hello from the test.";
constexpr const char* kHeard = "please deploy hyper liquid to staging today";
constexpr const char* kPolished = "Please deploy Hyperliquid to staging today";
// Without the screen the name spelled as it shows there is not an edit of what was said.
constexpr const char* kUnpolished = "Please deploy hyper liquid to staging today";
constexpr const char* kPolishSettings = "POLISH=1\nSCREEN_CONTEXT=1\nPOLISH_SCREEN_MODEL=test/screen\n";

// Sets the answer the user gave the portal's question for programs outside a sandbox.
bool allowScreenshots(bool allow) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
        "org.freedesktop.impl.portal.PermissionStore", "SetPermission");
    call << QString("screenshot") << true << QString("screenshot") << QString()
         << QStringList{allow ? QString("yes") : QString("no")};
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// Forgets the user's answer, as before the first screenshot.
bool forgetScreenshotAnswer() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
        "org.freedesktop.impl.portal.PermissionStore", "DeletePermission");
    call << QString("screenshot") << QString("screenshot") << QString();
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// The answer kept for programs outside a sandbox ("" when there is none).
std::string screenshotAnswer() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
        "org.freedesktop.impl.portal.PermissionStore", "GetPermission");
    call << QString("screenshot") << QString("screenshot") << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QStringList answer = reply.arguments().at(0).toStringList();
    return answer.isEmpty() ? std::string() : answer.first().toStdString();
}

class GnomeScreenshotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_unique<test::WaylandSuiteSession>(MURMURLY_TEST_GNOME_DIR, kSpoken);
    }
    static void TearDownTestSuite() {
        session_.reset();
    }

    void SetUp() override {
        user_ = std::make_unique<platform::MutterRemoteDesktop>(log_);
        ASSERT_TRUE(user_->offered()) << "no gnome-shell on the session bus (scripts/test-gnome.sh)";
        // The user's keyboard: focus needs one on the seat. gnome-shell starts in the overview,
        // which Escape leaves (the session's first key is lost: a Shift goes first).
        ASSERT_TRUE(user_->ensureSession());
        ASSERT_NO_FATAL_FAILURE(pressKeys({XKB_KEY_Shift_L, XKB_KEY_Escape}));
        ASSERT_TRUE(allowScreenshots(true));
        service_.answer = kHeard;
        service_.polished = kPolished;
    }
    void TearDown() override {
        if (HasFailure() && app_) std::cerr << "--- hushnote.log ---\n" << app_->log();
        if (HasFailure())
            for (const auto& l : log_lines_) std::cerr << "test: " << l << "\n";
        allowScreenshots(true);
        field_.reset();
        app_.reset();
        user_.reset();
    }

    void launch() {
        app_ = std::make_unique<Murmurly>(service_.base(), kPolishSettings);
        ASSERT_TRUE(app_->launched()) << "the app never logged its desktop";
    }

    // A field of `toolkit` in front with the words the screen shows beside it; the user speaks
    // between two `murmurly toggle`s, and the polished text lands in the field.
    // `whileRecording` runs once the recording is on.
    void dictateBeside(const std::string& toolkit, const char* landed,
                       const std::function<void()>& whileRecording = {}) {
        service_.chat.clear();
        ASSERT_NO_FATAL_FAILURE(test::openField(field_, workspace_, toolkit, "single"));
        // Indented: on the whole screen the recognizer loses the words that touch a window edge
        // beside the desktop (the GTK text view has no margin).
        ASSERT_TRUE(field_->set("multi", "\tHyperliquid dashboard"));
        ASSERT_TRUE(test::toggle()) << "murmurly toggle failed";
        ASSERT_TRUE(runUntil([&] { return app_->recording(); }, 5000)) << "the toggle started no recording";
        if (whileRecording) {
            ASSERT_NO_FATAL_FAILURE(whileRecording());
        }
        ASSERT_TRUE(test::playSpeech(session_->speech)) << "paplay failed";
        ASSERT_TRUE(test::toggle()) << "murmurly toggle failed";
        ASSERT_TRUE(runUntil([&] { return field_->value("single") == std::string(landed); }, kOutcomeMs))
            << "the field holds \"" << field_->value("single").value_or("(no answer)") << "\"";
    }

    void pressKeys(std::initializer_list<std::uint32_t> keys) {
        for (const std::uint32_t key : keys) {
            ASSERT_TRUE(user_->notifyKeysym(key, true));
            ASSERT_TRUE(user_->notifyKeysym(key, false));
        }
    }

    // What the portal left in the user's Pictures folder.
    static std::vector<std::string> picturesLeft() {
        std::vector<std::string> left;
        const fs::path pictures = fs::path(MURMURLY_TEST_GNOME_DIR) / "runtime" / "Pictures";
        for (const auto& entry : fs::directory_iterator(pictures)) left.push_back(entry.path().filename().string());
        return left;
    }

    static inline std::unique_ptr<test::WaylandSuiteSession> session_;

    std::vector<std::string> log_lines_;
    LogFn log_ = [this](const std::string& l) { log_lines_.push_back(l); };
    std::unique_ptr<platform::MutterRemoteDesktop> user_;
    platform::AtspiWorkspace workspace_;
    TranscriptionService service_;
    std::unique_ptr<TestApp> field_;
    std::unique_ptr<Murmurly> app_;
};

// With SCREEN_CONTEXT on, a dictation into a Wayland window takes the screen through the desktop
// portal, reads the name the window shows, and the polish request carries the JPEG and the words
// read; the answer that spells the name the way the screen does is pasted. The portal's file is
// gone from the user's Pictures folder.
TEST_F(GnomeScreenshotTest, TheWordsOnTheActiveWindowReachThePolishPromptAndNoScreenshotIsLeft) {
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_NE(app_->log().find("screenshots: screenshot portal"), std::string::npos) << app_->log();
    for (const char* toolkit : {"qt", "gtk"}) {
        SCOPED_TRACE(toolkit);
        ASSERT_NO_FATAL_FAILURE(dictateBeside(toolkit, kPolished));
        ASSERT_EQ(service_.chat.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(test::expectScreenInPolishRequest(service_.chat[0], "Hyperliquid"));
        EXPECT_EQ(picturesLeft(), std::vector<std::string>{});
        field_.reset();
    }
}

// A user who said no to screenshots: the dictation is polished without the screen (which keeps
// the name as heard), the skip is logged with the portal's refusal, and nothing is left in Pictures.
TEST_F(GnomeScreenshotTest, RefusedScreenshotsSkipTheScreenAndTheDictationLands) {
    ASSERT_TRUE(allowScreenshots(false));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(dictateBeside("gtk", kUnpolished));
    ASSERT_EQ(service_.chat.size(), 1u);
    const QJsonArray messages = service_.chat[0]["messages"].toArray();
    EXPECT_EQ(messages[0].toObject()["content"].toString().indexOf("\n\nON SCREEN\n"), -1);
    EXPECT_NE(app_->log().find("Screenshot: the desktop portal refused"), std::string::npos) << app_->log();
    EXPECT_EQ(picturesLeft(), std::vector<std::string>{});
}

// Launched with SCREEN_CONTEXT on and no answer kept, the app asks at once (gnome-shell's dialog),
// before any dictation: the user's "Allow" is kept, the picture the portal saves with it is
// removed, and the first dictation has the screen's words in its polish prompt.
TEST_F(GnomeScreenshotTest, TheQuestionComesAtLaunchAndTheFirstDictationSeesTheScreen) {
    ASSERT_TRUE(forgetScreenshotAnswer());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(runUntil([&] { return app_->log().find("Screenshot: asking now") != std::string::npos; }, kOutcomeMs))
        << "the app asked nothing at launch";
    // The dialog shows some time after the request, and keys while it opens may miss the Tab but
    // not the Return: the user answers once it has been up a moment, again if it was not there
    // yet (keys before it go to the bare desktop). Deny has the focus: Tab to Allow.
    QElapsedTimer sincePress;
    sincePress.start();
    ASSERT_TRUE(runUntil(
        [&] {
            if (sincePress.elapsed() > 2000) {
                pressKeys({XKB_KEY_Tab, XKB_KEY_Return});
                sincePress.start();
            }
            return !screenshotAnswer().empty();
        },
        kOutcomeMs))
        << "the portal's question went unanswered";
    ASSERT_EQ(screenshotAnswer(), "yes");
    ASSERT_TRUE(runUntil([&] { return picturesLeft().empty(); }, kOutcomeMs)) << "the launch's picture was left";

    ASSERT_NO_FATAL_FAILURE(dictateBeside("gtk", kPolished));
    ASSERT_EQ(service_.chat.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(test::expectScreenInPolishRequest(service_.chat[0], "Hyperliquid"));
    EXPECT_EQ(picturesLeft(), std::vector<std::string>{});
    EXPECT_EQ(app_->log().find("Screenshot: asking now"), app_->log().rfind("Screenshot: asking now")) << app_->log();
}

}  // namespace
}  // namespace murmurly
