// The whole dictation loop on KDE Plasma: headless KWin with the desktop portal
// (scripts/test-kwin.sh), the real app as a Wayland client that takes its key as a global shortcut
// through the portal, the key pressed on this process's own fake-input keyboard (KWin fires the
// shortcut as for any keyboard), speech played into the private audio server's virtual microphone,
// a transcription service on 127.0.0.1, and the Qt and GTK test applications running as native
// Wayland clients. What landed is read from the test applications themselves; the user's
// clipboard is read through data control.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <stdlib.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/WaylandAppHarness.h"
#include "delivery/DesktopHarness.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "platform/linux/wayland/FakeInputPoster.h"
#include "platform/linux/wayland/PlasmaWorkspace.h"
#include "platform/linux/wayland/WaylandClient.h"
#include "test_support/PrivateBus.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;
using test::kOutcomeMs;
using test::Murmurly;
using test::runUntil;
using test::TestApp;
using test::TranscriptionService;

constexpr const char* kUserClipboard = "what the user had copied";
constexpr const char* kSpoken = "Hello from the test.";
// The app proposes Pause when the user's key (Right Control by default) is a lone modifier.
constexpr std::uint32_t kShortcutKey = XKB_KEY_Pause;

class KdeDictationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_unique<test::WaylandSuiteSession>(MURMURLY_TEST_KWIN_DIR, kSpoken);
    }
    static void TearDownTestSuite() {
        session_.reset();
    }

    void SetUp() override {
        ASSERT_STREQ(std::getenv("XDG_CURRENT_DESKTOP"), "KDE") << "no KDE session (scripts/test-kwin.sh)";
        client_ = std::make_unique<platform::WaylandClient>(log_);
        ASSERT_TRUE(client_->connected()) << "no Wayland compositor at " << std::getenv("WAYLAND_DISPLAY");
        // The user's keyboard, as KWin sees it.
        keyboard_ = std::make_unique<platform::FakeInputPoster>(*client_, log_);
        ASSERT_TRUE(keyboard_->canCreateEvents()) << "KWin offers no fake input";
        clipboard_ = std::make_unique<platform::DataControlClipboard>(*client_, log_);
        ASSERT_TRUE(clipboard_->available()) << "KWin offers no data control";
        workspace_ = std::make_unique<platform::PlasmaWorkspace>(*client_);
        ASSERT_TRUE(workspace_->available()) << "KWin offers no window management";
    }
    void TearDown() override {
        if (keyboard_) keyboard_->postKeysym(kShortcutKey, false);
        if (HasFailure() && app_) std::cerr << "--- hushnote.log ---\n" << app_->log();
        field_.reset();
        app_.reset();
        workspace_.reset();
        clipboard_.reset();
        keyboard_.reset();
        client_.reset();
    }

    // Opens a test application as a Wayland window and gives one of its fields the focus.
    void openField(const std::string& toolkit, const std::string& field = "multi") {
        test::openField(field_, *workspace_, toolkit, field);
    }

    // Starts the app and waits until its global shortcut is in place.
    void launch(const std::string& polish = "POLISH=0\n") {
        app_ = std::make_unique<Murmurly>(service_.base(), polish);
        ASSERT_TRUE(app_->launched()) << "the app never logged its desktop";
        ASSERT_TRUE(runUntil([&] { return app_->log().find("Hotkey: following the desktop portal") != std::string::npos; },
                             test::kLaunchMs))
            << "the portal's shortcut was never made";
    }

    // The user speaks with the key held (KWin repeats the shortcut meanwhile).
    void dictate() {
        ASSERT_TRUE(keyboard_->postKeysym(kShortcutKey, true));
        ASSERT_TRUE(runUntil([&] { return app_->recording(); }, 5000)) << "the key started no recording";
        ASSERT_TRUE(test::playSpeech(session_->speech)) << "paplay failed";
        ASSERT_TRUE(keyboard_->postKeysym(kShortcutKey, false));
    }

    static inline std::unique_ptr<test::WaylandSuiteSession> session_;

    std::vector<std::string> log_lines_;
    LogFn log_ = [this](const std::string& l) { log_lines_.push_back(l); };
    std::unique_ptr<platform::WaylandClient> client_;
    std::unique_ptr<platform::FakeInputPoster> keyboard_;
    std::unique_ptr<platform::DataControlClipboard> clipboard_;
    std::unique_ptr<platform::PlasmaWorkspace> workspace_;
    TranscriptionService service_;
    std::unique_ptr<TestApp> field_;
    std::unique_ptr<Murmurly> app_;
};

// One copy of the app takes every dictation of the table: each lands in a fresh field, pasted
// through the clipboard with Ctrl+V on KWin's fake input, verified, and the user's clipboard comes
// back with every type it offered.
TEST_F(KdeDictationTest, ThePortalShortcutDictatesIntoQtAndGtkAndTheClipboardComesBack) {
    struct Case {
        const char* toolkit;
        const char* text;
    };
    const Case cases[] = {
        {"qt", "Hello from the test."},
        {"gtk", "Hello from the test."},
        {"qt", "你好，这是一个测试。"},
        {"gtk", "你好，这是一个测试。"},
    };
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::string log = app_->log();
    EXPECT_NE(log.find("Desktop: Wayland (KDE) session"), std::string::npos) << log;
    EXPECT_NE(log.find("key: global shortcuts portal, typing: KWin fake input"), std::string::npos) << log;
    EXPECT_NE(log.find("window: KWin window management"), std::string::npos) << log;

    int dictations = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.toolkit) + " / " + c.text);
        service_.answer = c.text;
        ASSERT_NO_FATAL_FAILURE(openField(c.toolkit));
        platform::ClipboardItem copied;
        copied.types = {{"text/plain;charset=utf-8", kUserClipboard},
                        {"text/html", std::string("<b>") + kUserClipboard + "</b>"}};
        clipboard_->writeItems({copied});
        const auto userItems = clipboard_->items();
        ASSERT_EQ(userItems, std::vector<platform::ClipboardItem>{copied});

        ASSERT_NO_FATAL_FAILURE(dictate());
        ++dictations;

        ASSERT_NO_FATAL_FAILURE(test::expectPastedAndClipboardBack(*field_, *clipboard_, *app_, c.text, userItems,
                                                                    kUserClipboard, dictations));
        field_.reset();
    }
    EXPECT_EQ(service_.requests, dictations);
}

// With SCREEN_CONTEXT on, a dictation into a Wayland window takes its picture through KWin's
// screenshot service, reads the name it shows, and the polish request carries the JPEG and the
// words read; the answer that spells the name the way the screen does is pasted.
TEST_F(KdeDictationTest, TheWordsOnTheActiveWindowReachThePolishPrompt) {
    constexpr const char* kHeard = "please deploy hyper liquid to staging today";
    constexpr const char* kPolished = "Please deploy Hyperliquid to staging today";
    service_.answer = kHeard;
    service_.polished = kPolished;
    ASSERT_NO_FATAL_FAILURE(launch("POLISH=1\nSCREEN_CONTEXT=1\nPOLISH_SCREEN_MODEL=test/screen\n"));
    EXPECT_NE(app_->log().find("screenshots: KWin ScreenShot2"), std::string::npos);
    for (const char* toolkit : {"qt", "gtk"}) {
        SCOPED_TRACE(toolkit);
        service_.chat.clear();
        ASSERT_NO_FATAL_FAILURE(openField(toolkit, "single"));
        ASSERT_TRUE(field_->set("multi", "Hyperliquid dashboard"));
        ASSERT_NO_FATAL_FAILURE(dictate());

        ASSERT_TRUE(runUntil([&] { return field_->value("single") == std::string(kPolished); }, kOutcomeMs))
            << "the field holds \"" << field_->value("single").value_or("(no answer)") << "\"";
        ASSERT_EQ(service_.chat.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(test::expectScreenInPolishRequest(service_.chat[0], "Hyperliquid"));
        field_.reset();
    }
}

// Fake input sends key codes through KWin's keymap: every ASCII character and the line break land
// as themselves; a character the keymap has no key for is refused up front, so the delivery
// pastes it instead.
TEST_F(KdeDictationTest, FakeInputTypesAsciiAndRefusesWhatTheKeymapLacks) {
    const std::string ascii = "Typed: a-Z 0-9 ~!@#$%^&*()_+{}|:\"<>?\nnext line";
    for (const char* toolkit : {"qt", "gtk"}) {
        SCOPED_TRACE(toolkit);
        ASSERT_NO_FATAL_FAILURE(openField(toolkit));
        std::vector<platform::KeyEventPair> pairs;
        for (char c : ascii) {
            platform::KeyboardEvent down;
            down.characters = std::string(1, c);
            platform::KeyboardEvent up = down;
            up.keyDown = false;
            pairs.push_back({down, up});
        }
        ASSERT_EQ(keyboard_->prepare(pairs), pairs.size());
        for (const auto& pair : pairs) {
            ASSERT_TRUE(keyboard_->post(pair.down));
            ASSERT_TRUE(keyboard_->post(pair.up));
        }
        EXPECT_TRUE(runUntil([&] { return field_->value("multi") == ascii; }, kOutcomeMs))
            << "the field holds \"" << field_->value("multi").value_or("(no answer)") << "\"";
        field_.reset();
    }
    for (const char* text : {"中", "é", "🚀"}) {
        platform::KeyboardEvent down;
        down.characters = text;
        EXPECT_EQ(keyboard_->prepare({{down, down}}), 0u) << text;
        EXPECT_FALSE(keyboard_->post(down)) << text;
    }
}

// No desktop portal on the session bus: the launch names what is missing and what to do, and the
// app runs on (a shortcut to `murmurly toggle` still dictates).
TEST_F(KdeDictationTest, WithoutThePortalTheLaunchSaysWhatIsMissingAndTheAppRunsOn) {
    test::PrivateBus bus;
    app_ = std::make_unique<Murmurly>(service_.base(), "POLISH=0\n",
                                      std::vector<std::pair<QString, QString>>{
                                          {"DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address())}});
    ASSERT_TRUE(app_->launched()) << "the app never logged its desktop";
    ASSERT_TRUE(runUntil([&] { return app_->log().find("Hotkey: no hold-to-talk key") != std::string::npos; }));
    const std::string log = app_->log();
    EXPECT_NE(log.find("key: none"), std::string::npos) << log;
    EXPECT_NE(log.find("xdg-desktop-portal-kde"), std::string::npos) << log;
    EXPECT_NE(log.find("\"murmurly toggle\""), std::string::npos) << log;
    // Still there, and still taking the toggle from the user's shortcut.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    const bool started = test::toggle() && runUntil([&] { return app_->recording(); }, 5000);
    const bool stopped = test::toggle();
    for (const auto& [name, value] : test::sessionEnvironment(fs::path(MURMURLY_TEST_KWIN_DIR) / "env"))
        ::setenv(name.c_str(), value.c_str(), 1);
    EXPECT_TRUE(started) << "murmurly toggle started no recording";
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace murmurly
