// The whole dictation loop on a Wayland desktop: headless sway (scripts/test-sway.sh), the real
// app as a Wayland client, the user's key bound in sway's configuration and pressed on a virtual
// keyboard of this process (sway reports the binding to the app over its IPC), speech played into
// the private audio server's virtual microphone, a transcription service on 127.0.0.1, and the
// Qt and GTK test applications running as native Wayland clients. What landed is read from the
// test applications themselves; the user's clipboard is read through data control.

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <stdlib.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/WaylandAppHarness.h"
#include "base/Unicode.h"
#include "delivery/DesktopHarness.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "platform/linux/wayland/PostedReturns.h"
#include "platform/linux/wayland/SwayKeyMonitor.h"
#include "platform/linux/wayland/SwayWorkspace.h"
#include "platform/linux/wayland/VirtualKeyboardPoster.h"
#include "platform/linux/wayland/WaylandClient.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;
using test::HttpAnswer;
using test::HttpExchange;
using test::runUntil;
using test::TestApp;
using test::Murmurly;
using test::TranscriptionService;
using test::kOutcomeMs;

constexpr const char* kUserClipboard = "what the user had copied";
constexpr const char* kSpoken = "Hello from the test.";

// --- the harness -------------------------------------------------------------------------------------

class WaylandDictationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_unique<test::WaylandSuiteSession>(MURMURLY_TEST_SWAY_DIR, kSpoken);
    }
    static void TearDownTestSuite() {
        session_.reset();
    }

    void SetUp() override {
        ASSERT_FALSE(std::getenv("SWAYSOCK") == nullptr) << "no sway session (scripts/test-sway.sh)";
        client_ = std::make_unique<platform::WaylandClient>(log_);
        ASSERT_TRUE(client_->connected()) << "no Wayland compositor at " << std::getenv("WAYLAND_DISPLAY");
        // The user's keyboard; it also gives the seat the keyboard that focus needs.
        keyboard_ = std::make_unique<platform::VirtualKeyboardPoster>(*client_, log_);
        ASSERT_TRUE(keyboard_->canCreateEvents()) << "sway offers no virtual keyboard";
        clipboard_ = std::make_unique<platform::DataControlClipboard>(*client_, log_);
        ASSERT_TRUE(clipboard_->available()) << "sway offers no data control";
        workspace_ = std::make_unique<platform::SwayWorkspace>(std::getenv("SWAYSOCK"));
    }
    void TearDown() override {
        if (keyboard_) keyboard_->postKeysym(XKB_KEY_Pause, false);
        if (HasFailure() && app_) std::cerr << "--- hushnote.log ---\n" << app_->log();
        field_.reset();
        app_.reset();
        clipboard_.reset();
        keyboard_.reset();
        client_.reset();
    }

    // Opens a test application as a Wayland window and gives one of its fields the focus.
    void openField(const std::string& toolkit, const std::string& field = "multi") {
        test::openField(field_, *workspace_, toolkit, field);
    }

    // The user speaks with the key held (or between two toggles).
    void dictate(bool byToggle) {
        if (byToggle) ASSERT_TRUE(test::toggle()) << "murmurly toggle failed";
        else ASSERT_TRUE(keyboard_->postKeysym(XKB_KEY_Pause, true));
        ASSERT_TRUE(runUntil([&] { return app_->recording(); }, 5000)) << "the key started no recording";
        ASSERT_TRUE(test::playSpeech(session_->speech)) << "paplay failed";
        if (byToggle) ASSERT_TRUE(test::toggle()) << "murmurly toggle failed";
        else ASSERT_TRUE(keyboard_->postKeysym(XKB_KEY_Pause, false));
    }

    static inline std::unique_ptr<test::WaylandSuiteSession> session_;

    std::vector<std::string> log_lines_;
    LogFn log_ = [this](const std::string& l) { log_lines_.push_back(l); };
    std::unique_ptr<platform::WaylandClient> client_;
    std::unique_ptr<platform::VirtualKeyboardPoster> keyboard_;
    std::unique_ptr<platform::DataControlClipboard> clipboard_;
    std::unique_ptr<platform::SwayWorkspace> workspace_;
    TranscriptionService service_;
    std::unique_ptr<TestApp> field_;
    std::unique_ptr<Murmurly> app_;
};

struct Case {
    const char* toolkit;
    const char* name;
    const char* text;
    bool byToggle;
};

// One copy of the app takes every dictation of the table: each lands in a fresh field, pasted
// through the clipboard, verified, and the user's clipboard comes back with every type it offered.
TEST_F(WaylandDictationTest, TheBoundKeyDictatesIntoQtAndGtkAndTheClipboardComesBack) {
    const Case cases[] = {
        {"qt", "ascii", "Hello from the test.", false},
        {"gtk", "ascii", "Hello from the test.", false},
        {"qt", "chinese", "你好，这是一个测试。", false},
        {"gtk", "chinese", "你好，这是一个测试。", false},
        {"qt", "emoji", "Ship it 🚀 today ✅", false},
        {"gtk", "emoji", "Ship it 🚀 today ✅", true},
    };
    app_ = std::make_unique<Murmurly>(service_.base());
    ASSERT_TRUE(app_->launched()) << "the app never logged its desktop";
    EXPECT_NE(app_->log().find("Desktop: Wayland (sway) session"), std::string::npos);
    EXPECT_NE(app_->log().find("Hotkey: following sway's binding of Pause"), std::string::npos);

    int dictations = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.toolkit) + " / " + c.name + (c.byToggle ? " / murmurly toggle" : " / key"));
        service_.answer = c.text;
        ASSERT_NO_FATAL_FAILURE(openField(c.toolkit));
        // What the user copied from a browser: text, markup and a picture's bytes.
        platform::ClipboardItem copied;
        copied.types = {{"text/plain;charset=utf-8", kUserClipboard},
                        {"text/html", std::string("<b>") + kUserClipboard + "</b>"},
                        {"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}};
        clipboard_->writeItems({copied});
        const auto userItems = clipboard_->items();
        ASSERT_EQ(userItems, std::vector<platform::ClipboardItem>{copied});

        ASSERT_NO_FATAL_FAILURE(dictate(c.byToggle));
        ++dictations;

        ASSERT_NO_FATAL_FAILURE(test::expectPastedAndClipboardBack(*field_, *clipboard_, *app_, c.text, userItems,
                                                                    kUserClipboard, dictations));
        field_.reset();
    }
    EXPECT_EQ(service_.requests, dictations);
}

// With SCREEN_CONTEXT on, a dictation into a Wayland window takes its picture (the window's
// rectangle from sway's tree, the pixels through screencopy), reads the name it shows, and the
// polish request carries the JPEG and the words read; the answer that spells the name the way the
// screen does is pasted.
TEST_F(WaylandDictationTest, TheWordsOnTheFocusedWaylandWindowReachThePolishPrompt) {
    constexpr const char* kHeard = "please deploy hyper liquid to staging today";
    constexpr const char* kPolished = "Please deploy Hyperliquid to staging today";
    service_.answer = kHeard;
    service_.polished = kPolished;
    app_ = std::make_unique<Murmurly>(service_.base(), "POLISH=1\nSCREEN_CONTEXT=1\nPOLISH_SCREEN_MODEL=test/screen\n");
    ASSERT_TRUE(app_->launched()) << "the app never logged its desktop";
    EXPECT_NE(app_->log().find("screenshots: screencopy"), std::string::npos);
    for (const char* toolkit : {"qt", "gtk"}) {
        SCOPED_TRACE(toolkit);
        service_.chat.clear();
        ASSERT_NO_FATAL_FAILURE(openField(toolkit, "single"));
        ASSERT_TRUE(field_->set("multi", "Hyperliquid dashboard"));
        ASSERT_NO_FATAL_FAILURE(dictate(false));

        ASSERT_TRUE(runUntil([&] { return field_->value("single") == std::string(kPolished); }, kOutcomeMs))
            << "the field holds \"" << field_->value("single").value_or("(no answer)") << "\"";
        ASSERT_EQ(service_.chat.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(test::expectScreenInPolishRequest(service_.chat[0], "Hyperliquid"));
        field_.reset();
    }
}

// Return pressed in the field while the key is held: sway's release binding tells the app, the
// field still gets its line break (the key is not taken from it), and the dictation ends without
// its transcript being pasted; the history keeps it.
TEST_F(WaylandDictationTest, ReturnDuringAHoldReachesTheFieldAndEndsTheDictationWithoutAPaste) {
    service_.answer = kSpoken;
    app_ = std::make_unique<Murmurly>(service_.base());
    ASSERT_TRUE(app_->launched()) << "the app never logged its desktop";
    EXPECT_NE(app_->log().find("Return during a dictation is seen through sway's release binding"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(openField("qt"));
    ASSERT_TRUE(keyboard_->postKeysym(XKB_KEY_Pause, true));
    ASSERT_TRUE(runUntil([&] { return app_->recording(); }, 5000)) << "the key started no recording";
    ASSERT_TRUE(test::playSpeech(session_->speech)) << "paplay failed";
    ASSERT_TRUE(keyboard_->postKeysym(XKB_KEY_Return, true));
    ASSERT_TRUE(keyboard_->postKeysym(XKB_KEY_Return, false));
    EXPECT_TRUE(runUntil([&] { return app_->log().find("Return ended dictation") != std::string::npos; }, kOutcomeMs));
    ASSERT_TRUE(keyboard_->postKeysym(XKB_KEY_Pause, false));

    ASSERT_TRUE(runUntil([&] { return app_->history().size() == 1; }, kOutcomeMs));
    EXPECT_EQ(app_->history()[0].toObject()["text"].toString().toStdString(), kSpoken);
    // Time for a paste that should not come.
    runUntil([&] { return field_->value("multi") != std::string("\n"); }, 1500);
    EXPECT_EQ(field_->value("multi"), std::string("\n"));
    EXPECT_EQ(service_.requests, 1);
}

// sway runs the Return binding for every keyboard: a Return the app's own virtual keyboard types
// (a line break of a transcript) is told apart from the user's, which the core acts on.
TEST_F(WaylandDictationTest, TheAppsOwnReturnIsToldApartFromTheUsersInSwaysBinding) {
    auto own = std::make_shared<platform::PostedReturns>();
    platform::VirtualKeyboardPoster appKeyboard(*client_, log_, own);
    ASSERT_TRUE(appKeyboard.canCreateEvents());
    platform::SwayKeyMonitor monitor(std::getenv("SWAYSOCK"), log_, nullptr, own);
    std::vector<platform::KeyEvent> returns;
    ASSERT_TRUE(monitor.start([&](const platform::KeyEvent& e) {
        if (e.key == platform::KeyEvent::Key::Return && e.down) returns.push_back(e);
    }));
    ASSERT_NO_FATAL_FAILURE(openField("gtk"));
    runUntil([] { return false; }, 200);  // the subscription is in place

    platform::KeyboardEvent lineBreak;
    lineBreak.characters = "\n";
    ASSERT_EQ(appKeyboard.prepare({{lineBreak, lineBreak}}), 1u);
    ASSERT_TRUE(appKeyboard.post(lineBreak));
    ASSERT_TRUE(runUntil([&] { return returns.size() == 1; }));
    ASSERT_TRUE(keyboard_->postKeysym(XKB_KEY_Return, true));
    ASSERT_TRUE(keyboard_->postKeysym(XKB_KEY_Return, false));
    ASSERT_TRUE(runUntil([&] { return returns.size() == 2; }));
    EXPECT_TRUE(returns[0].synthetic) << "the app's own line break was taken for the user's Return";
    EXPECT_FALSE(returns[1].synthetic);
    // Both reached the field: the binding takes no key from it.
    EXPECT_TRUE(runUntil([&] { return field_->value("multi") == std::string("\n\n"); }))
        << "the field holds \"" << field_->value("multi").value_or("(no answer)") << "\"";
    monitor.stop();
}

// The virtual keyboard types every character as itself, whatever the layout has keys for.
TEST_F(WaylandDictationTest, TheVirtualKeyboardTypesAsciiChineseAndEmojiIntoQtAndGtk) {
    const std::string texts[] = {"Typed: a-Z 0-9 ~!@#$%^&*()_+{}|:\"<>?", "中文输入，没有问题。", "é ü ß 🚀✅ 😀"};
    for (const char* toolkit : {"qt", "gtk"}) {
        for (const auto& text : texts) {
            SCOPED_TRACE(std::string(toolkit) + ": " + text);
            ASSERT_NO_FATAL_FAILURE(openField(toolkit));
            std::vector<platform::KeyEventPair> pairs;
            for (char32_t c : unicode::toScalars(text)) {
                platform::KeyboardEvent down;
                down.characters = unicode::fromScalar(c);
                platform::KeyboardEvent up = down;
                up.keyDown = false;
                pairs.push_back({down, up});
            }
            for (std::size_t at = 0; at < pairs.size();) {
                const std::vector<platform::KeyEventPair> rest(pairs.begin() + static_cast<long>(at), pairs.end());
                const std::size_t ready = keyboard_->prepare(rest);
                ASSERT_GT(ready, 0u);
                for (std::size_t i = 0; i < ready; ++i) {
                    ASSERT_TRUE(keyboard_->post(rest[i].down));
                    ASSERT_TRUE(keyboard_->post(rest[i].up));
                }
                at += ready;
                // The target shows one batch before the next keymap replaces its spare keys.
                const std::string expected = unicode::fromScalars(unicode::toScalars(text).substr(0, at));
                ASSERT_TRUE(runUntil([&] { return field_->value("multi") == expected; }, kOutcomeMs))
                    << "the field holds \"" << field_->value("multi").value_or("(no answer)") << "\"";
            }
            field_.reset();
        }
    }
}

}  // namespace
}  // namespace murmurly
