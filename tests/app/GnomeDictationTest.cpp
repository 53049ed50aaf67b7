// The whole dictation loop on GNOME: headless mutter (scripts/test-gnome.sh), the real app as a
// Wayland client started and stopped by `murmurly toggle` (GNOME's custom shortcuts run it),
// speech played into the private audio server's virtual microphone, a transcription service on
// 127.0.0.1, and the Qt and GTK test applications running as native Wayland clients. The app
// types and pastes through its own mutter remote desktop session; the test holds another one,
// which gives the seat its keyboard and stands for the user's clipboard.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/Unicode.h"
#include "delivery/DesktopHarness.h"
#include "platform/linux/wayland/AtspiWorkspace.h"
#include "platform/linux/wayland/MutterRemoteDesktop.h"
#include "platform/linux/wayland/RemoteDesktopClipboard.h"
#include "platform/linux/wayland/RemoteDesktopKeystrokePoster.h"
#include "test_support/TempDir.h"
#include "WaylandAppHarness.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;
using test::runUntil;
using test::TestApp;
using test::kOutcomeMs;
using test::Murmurly;
using test::TranscriptionService;

constexpr const char* kUserClipboard = "what the user had copied";
constexpr const char* kSpoken = "Hello from the test.";

class GnomeDictationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = std::make_unique<test::WaylandSuiteSession>(MURMURLY_TEST_GNOME_DIR, kSpoken);
    }
    static void TearDownTestSuite() {
        session_.reset();
    }

    void SetUp() override {
        user_ = std::make_unique<platform::MutterRemoteDesktop>(log_);
        ASSERT_TRUE(user_->offered()) << "no mutter on the session bus (scripts/test-gnome.sh)";
        // The user's keyboard: focus needs one on the seat.
        ASSERT_TRUE(user_->ensureSession());
        clipboard_ = std::make_unique<platform::RemoteDesktopClipboard>(*user_, log_);
    }
    void TearDown() override {
        if (HasFailure() && app_) std::cerr << "--- hushnote.log ---\n" << app_->log();
        if (HasFailure())
            for (const auto& l : log_lines_) std::cerr << "test: " << l << "\n";
        field_.reset();
        app_.reset();
        clipboard_.reset();
        user_.reset();
    }

    // Opens a test application as a Wayland window and gives one of its fields the focus.
    void openField(const std::string& toolkit) {
        field_ = std::make_unique<TestApp>(toolkit);
        ASSERT_NE(field_->pid, 0) << toolkit << " test app did not start";
        ASSERT_TRUE(field_->focus("multi"));
        ASSERT_TRUE(runUntil([&] {
            const auto front = workspace_.frontmostApplication();
            return front && front->pid == field_->pid;
        })) << toolkit << " never became the active window";
    }

    // The user speaks between two `murmurly toggle`s.
    void dictate() {
        ASSERT_TRUE(test::toggle()) << "murmurly toggle failed";
        ASSERT_TRUE(runUntil([&] { return app_->recording(); }, 5000)) << "the toggle started no recording";
        ASSERT_TRUE(test::playSpeech(session_->speech)) << "paplay failed";
        ASSERT_TRUE(test::toggle()) << "murmurly toggle failed";
    }

    // Copies what a browser would: text, markup and a picture's bytes.
    std::vector<platform::ClipboardItem> copyAsTheUser() {
        platform::ClipboardItem copied;
        copied.types = {{"text/plain;charset=utf-8", kUserClipboard},
                        {"text/html", std::string("<b>") + kUserClipboard + "</b>"},
                        {"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}};
        clipboard_->writeItems({copied});
        return {copied};
    }

    // A dictation lands in a fresh field of `toolkit`, and the user's clipboard comes back whole.
    void dictateInto(const std::string& toolkit, const std::string& text, int& dictations) {
        service_.answer = text;
        ASSERT_NO_FATAL_FAILURE(openField(toolkit));
        const auto userItems = copyAsTheUser();
        ASSERT_NO_FATAL_FAILURE(dictate());
        ++dictations;
        ASSERT_NO_FATAL_FAILURE(
            test::expectPastedAndClipboardBack(*field_, *clipboard_, *app_, text, userItems, kUserClipboard, dictations));
        field_.reset();
    }

    static inline std::unique_ptr<test::WaylandSuiteSession> session_;

    std::vector<std::string> log_lines_;
    LogFn log_ = [this](const std::string& l) { log_lines_.push_back(l); };
    std::unique_ptr<platform::MutterRemoteDesktop> user_;
    std::unique_ptr<platform::RemoteDesktopClipboard> clipboard_;
    platform::AtspiWorkspace workspace_;
    TranscriptionService service_;
    std::unique_ptr<TestApp> field_;
    std::unique_ptr<Murmurly> app_;
};

// One copy of the app takes every dictation of the table through `murmurly toggle`: each lands
// in a fresh field, pasted through the app's remote desktop session and verified, and the
// user's clipboard comes back with every type it offered.
TEST_F(GnomeDictationTest, ToggleDictatesIntoQtAndGtkAndTheClipboardComesBack) {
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
    app_ = std::make_unique<Murmurly>(service_.base());
    ASSERT_TRUE(app_->launched()) << "the app never logged its desktop";
    EXPECT_NE(app_->log().find("Desktop: Wayland (GNOME) session"), std::string::npos);
    EXPECT_NE(app_->log().find("typing: GNOME remote desktop"), std::string::npos);
    int dictations = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.toolkit) + " / " + c.text);
        ASSERT_NO_FATAL_FAILURE(dictateInto(c.toolkit, c.text, dictations));
    }
    EXPECT_EQ(service_.requests, dictations);
}


// A remote desktop session that ends (stopped over the bus, as mutter ends one when the user stops
// sharing) is opened again at the next use, and the keys and the paste land; the end is logged
// once. mutter lets only the peer that made a session stop it: the session is this process's.
TEST_F(GnomeDictationTest, AnEndedRemoteDesktopSessionIsReopenedAndTheNextPasteLands) {
    std::vector<std::string> lines;
    platform::MutterRemoteDesktop session([&](const std::string& l) { lines.push_back(l); });
    platform::RemoteDesktopKeystrokePoster poster(session, platform::RemoteDesktopKeystrokePoster::layoutKeysyms(), log_);
    platform::RemoteDesktopClipboard clipboard(session, log_);
    const auto paste = [&](const std::string& text) {
        ASSERT_TRUE(poster.canCreateEvents());
        ASSERT_TRUE(clipboard.setString(text));
        platform::KeyboardEvent v;
        v.keyCode = platform::keycode::V;
        v.flags = platform::kCommandFlag;
        platform::KeyboardEvent up = v;
        up.keyDown = false;
        ASSERT_TRUE(poster.post(v));
        ASSERT_TRUE(poster.post(up));
        EXPECT_TRUE(runUntil([&] { return field_->value("multi") == text; }, kOutcomeMs))
            << "the field holds \"" << field_->value("multi").value_or("(no answer)") << "\"";
    };
    ASSERT_NO_FATAL_FAILURE(openField("gtk"));
    ASSERT_NO_FATAL_FAILURE(paste("第一次"));
    field_.reset();

    const QString ended = session.sessionPath();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        "org.gnome.Mutter.RemoteDesktop", ended, "org.gnome.Mutter.RemoteDesktop.Session", "Stop"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(runUntil([&] { return !session.hasSession(); })) << "the session's end went unseen";

    ASSERT_NO_FATAL_FAILURE(openField("qt"));
    ASSERT_NO_FATAL_FAILURE(paste("第二次"));
    EXPECT_NE(session.sessionPath(), ended);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("session ended") != std::string::npos; }),
              1);
}

// The remote desktop types the characters of the keyboard's layout as they are, and says before
// the first key that it cannot type others (mutter would drop them): such a text is pasted.
TEST_F(GnomeDictationTest, TheRemoteDesktopTypesTheLayoutsCharactersAndDeclinesOthers) {
    platform::RemoteDesktopKeystrokePoster poster(*user_, platform::RemoteDesktopKeystrokePoster::layoutKeysyms(), log_);
    struct Case {
        const char* text;
        bool typeable;
    };
    const Case cases[] = {{"Typed: a-Z 0-9 ~!@#$%^&*()_+{}|:\"<>?", true}, {"中文", false}, {"café", false}};
    for (const char* toolkit : {"qt", "gtk"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(toolkit) + ": " + c.text);
            std::vector<platform::KeyEventPair> pairs;
            for (char32_t ch : unicode::toScalars(c.text)) {
                platform::KeyboardEvent down;
                down.characters = unicode::fromScalar(ch);
                platform::KeyboardEvent up = down;
                up.keyDown = false;
                pairs.push_back({down, up});
            }
            const std::size_t ready = poster.prepare(pairs);
            if (!c.typeable) {
                EXPECT_LT(ready, pairs.size());
                continue;
            }
            ASSERT_EQ(ready, pairs.size());
            ASSERT_NO_FATAL_FAILURE(openField(toolkit));
            for (const auto& pair : pairs) {
                ASSERT_TRUE(poster.post(pair.down));
                ASSERT_TRUE(poster.post(pair.up));
            }
            EXPECT_TRUE(runUntil([&] { return field_->value("multi") == std::string(c.text); }, kOutcomeMs))
                << "the field holds \"" << field_->value("multi").value_or("(no answer)") << "\"";
            field_.reset();
        }
    }
}

}  // namespace
}  // namespace murmurly
