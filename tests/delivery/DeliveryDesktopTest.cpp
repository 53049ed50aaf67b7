// Delivery against real applications on the headless desktop: a Qt and a GTK 3 window, read
// through AT-SPI, typed into through XTest, pasted into through the Qt clipboard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "DesktopHarness.h"
#include "base/Unicode.h"
#include "delivery/ClipboardPaster.h"
#include "delivery/ClipboardTextWriter.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

using test::TestApp;

const std::string kMixed = "h\xC3\xA9llo \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87";  // "héllo 😀 中文"

class DeliveryDesktopTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        desktop = std::make_unique<test::RealDesktop>();
        ASSERT_TRUE(desktop->ax.isProcessTrusted()) << "the accessibility bus is not enabled";
        app = std::make_unique<TestApp>(GetParam());
        ASSERT_NE(app->pid, 0);
    }
    void TearDown() override {
        app.reset();
        desktop.reset();
    }
    std::string textRole(const std::string& field) { return field == "multi" ? "AXTextArea" : "AXTextField"; }

    std::unique_ptr<test::RealDesktop> desktop;
    std::unique_ptr<TestApp> app;
};

TEST_P(DeliveryDesktopTest, ReadsFocusRoleTextAndCaretInUtf16Units) {
    for (const std::string field : {"single", "multi"}) {
        SCOPED_TRACE(field);
        // Focus first: GTK selects an entry's whole text when it gains the focus.
        ASSERT_TRUE(desktop->focused(*app, field, textRole(field)));
        ASSERT_TRUE(app->set(field, kMixed));
        auto editor = AXLiveTextEditor::create(desktop->services());
        ASSERT_NE(editor, nullptr);
        auto snap = editor->snapshot();
        ASSERT_TRUE(snap);
        EXPECT_EQ(snap->text, kMixed);
        const auto length = static_cast<std::int64_t>(unicode::utf16Length(kMixed));
        EXPECT_EQ(snap->selection, (TextRange{length, 0}));
        // "中" selected: after the emoji, 9 UTF-16 units in, where code points and units differ.
        ASSERT_TRUE(app->command("select " + field + " 9 1", "selected " + field));
        ASSERT_TRUE(test::runUntil([&] { auto s = editor->snapshot(); return s && s->selection == TextRange{9, 1}; }))
            << "selection " << editor->snapshot()->selection.location << "+" << editor->snapshot()->selection.length;
        EXPECT_EQ(AXLiveTextEditor::textBeforeCaret(desktop->ax, app->pid), std::nullopt);  // not collapsed
    }
}

TEST_P(DeliveryDesktopTest, PasswordFieldsAreNeverRead) {
    ASSERT_TRUE(app->set("password", "secret"));
    ASSERT_TRUE(desktop->focused(*app, "password", "AXTextField"));
    auto element = AXLiveTextEditor::focusedElement(desktop->ax, app->pid);
    EXPECT_EQ(desktop->ax.copyAttributeValue(element, platform::kAXSubrole),
              std::optional<platform::AXValue>(std::string("AXSecureTextField")));
    EXPECT_EQ(desktop->ax.copyAttributeValue(element, platform::kAXValue), std::nullopt);
    EXPECT_EQ(AXLiveTextEditor::create(desktop->services()), nullptr);
    EXPECT_EQ(AXLiveTextEditor::textBeforeCaret(desktop->ax, app->pid), std::nullopt);
}

TEST_P(DeliveryDesktopTest, TypesAsciiChineseEmojiAndBackspace) {
    ASSERT_TRUE(app->set("multi", ""));
    ASSERT_TRUE(desktop->focused(*app, "multi", "AXTextArea"));
    auto editor = AXLiveTextEditor::create(desktop->services());
    ASSERT_NE(editor, nullptr);
    const std::string typed = "Hello \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\nsecond line";
    auto in = *editor->snapshot();
    ASSERT_EQ(test::replaceAndWait(*editor, in.selection, typed, in), LiveTextWriteResult::submitted);
    ASSERT_TRUE(test::runUntil([&] { auto s = editor->snapshot(); return s && s->text == typed; }))
        << editor->snapshot().value_or(LiveTextSnapshot{}).text;
    EXPECT_EQ(app->value("multi"), typed);

    // Backspace over " line" and the emoji pair's neighbour text: replace "second line" with "2行".
    in = *editor->snapshot();
    const auto end = in.selection.location;
    ASSERT_EQ(test::replaceAndWait(*editor, {end - 11, 11}, "2\xE8\xA1\x8C", in), LiveTextWriteResult::submitted);
    const std::string expected = "Hello \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\n2\xE8\xA1\x8C";
    ASSERT_TRUE(test::runUntil([&] { auto s = editor->snapshot(); return s && s->text == expected; }));
    EXPECT_EQ(editor->snapshot()->selection, (TextRange{static_cast<std::int64_t>(unicode::utf16Length(expected)), 0}));
}

TEST_P(DeliveryDesktopTest, TheMainLoopKeepsRunningWhileALongChineseTextIsTyped) {
    ASSERT_TRUE(app->set("multi", ""));
    ASSERT_TRUE(desktop->focused(*app, "multi", "AXTextArea"));
    auto editor = AXLiveTextEditor::create(desktop->services());
    ASSERT_NE(editor, nullptr);
    // 100 distinct ideographs and an emoji: several times as many as there are spare keycodes,
    // so the spare keycodes are bound again and again.
    std::u32string scalars;
    for (int i = 0; i < 100; ++i) scalars.push_back(static_cast<char32_t>(0x4E00 + (i * 37) % 150 * 13));
    scalars += U" 😀";
    const std::string text = unicode::fromScalars(scalars);
    ASSERT_GT(unicode::characterCount(text), 3 * desktop->poster.spareKeycodeCount());

    // Other work of the main queue (here a repeating timer) goes on while the keys go out.
    int ticksWhileTyping = 0;
    Timer ticker = desktop->executor->main().scheduleRepeating(seconds(0.002), [&] {
        if (editor->typing()) ++ticksWhileTyping;
    });
    auto in = *editor->snapshot();
    const auto result = test::replaceAndWait(*editor, in.selection, text, in);
    ticker.cancel();
    EXPECT_EQ(result, LiveTextWriteResult::submitted);
    EXPECT_GT(ticksWhileTyping, 0);
    // The last batch is in flight when the edit reports.
    EXPECT_TRUE(test::runUntil([&] { auto s = editor->snapshot(); return s && s->text == text; }))
        << editor->snapshot().value_or(LiveTextSnapshot{}).text;
    EXPECT_EQ(app->value("multi"), text);
}

TEST_P(DeliveryDesktopTest, AModifierTheUserHoldsDoesNotTurnTextIntoShortcuts) {
    test::UserKeyboard user;
    ASSERT_TRUE(user.available());
    ASSERT_TRUE(app->set("single", ""));
    ASSERT_TRUE(desktop->focused(*app, "single", "AXTextField"));
    auto editor = AXLiveTextEditor::create(desktop->services());
    ASSERT_NE(editor, nullptr);
    user.key("Control_R", true);  // the dictation key, held
    auto in = *editor->snapshot();
    const auto result = test::replaceAndWait(*editor, in.selection, "abc", in);
    const bool arrived = test::runUntil([&] { return app->value("single") == "abc"; }, 3000);
    user.key("Control_R", false);
    EXPECT_EQ(result, LiveTextWriteResult::submitted);
    EXPECT_TRUE(arrived) << app->value("single").value_or("?");
}

TEST_P(DeliveryDesktopTest, TheUsersClickEndsAutomaticEditingButOurKeysDoNot) {
    ASSERT_TRUE(app->set("single", ""));
    ASSERT_TRUE(desktop->focused(*app, "single", "AXTextField"));
    auto editor = AXLiveTextEditor::create(desktop->services());
    ASSERT_NE(editor, nullptr);
    auto in = *editor->snapshot();
    ASSERT_EQ(test::replaceAndWait(*editor, in.selection, "ours", in), LiveTextWriteResult::submitted);
    ASSERT_TRUE(test::runUntil([&] { return app->value("single") == "ours"; }));
    test::runUntil([] { return false; }, 100);  // let the monitor see our own keys
    EXPECT_FALSE(editor->userIntervened());

    test::UserKeyboard user;
    user.key("Escape", true);
    user.key("Escape", false);
    ASSERT_TRUE(test::runUntil([&] { return editor->userIntervened(); }));
    EXPECT_EQ(editor->relinquishReason(), std::string("user input: Escape"));
}

// A user with two layouts who has switched to the second (here Russian): text still arrives as
// itself, Latin letters included, and so does a paste chord's key.
TEST_P(DeliveryDesktopTest, TypesTheSameTextInTheSecondLayoutTheUserSwitchedTo) {
    struct LayoutGuard {
        ~LayoutGuard() {
            test::lockKeyboardGroup(0);
            QProcess::execute("setxkbmap", {"-layout", "us"});
        }
    } guard;
    ASSERT_EQ(QProcess::execute("setxkbmap", {"-layout", "us,ru"}), 0);
    ASSERT_TRUE(test::lockKeyboardGroup(1));
    app = std::make_unique<TestApp>(GetParam());  // reads the new keymap from the start
    ASSERT_NE(app->pid, 0);
    ASSERT_TRUE(app->set("single", ""));
    ASSERT_TRUE(desktop->focused(*app, "single", "AXTextField"));
    auto editor = AXLiveTextEditor::create(desktop->services());
    ASSERT_NE(editor, nullptr);
    const std::string text = "Abc \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 1,2";  // "Abc привет 1,2"
    auto in = *editor->snapshot();
    EXPECT_EQ(test::replaceAndWait(*editor, in.selection, text, in), LiveTextWriteResult::submitted);
    EXPECT_TRUE(test::runUntil([&] { return app->value("single") == text; })) << app->value("single").value_or("?");
    ASSERT_TRUE(desktop->clipboard.setString("!"));
    auto chord = ClipboardTextWriter::pasteEvents(desktop->poster);
    ASSERT_TRUE(chord);
    EXPECT_TRUE(desktop->poster.post(chord->down));
    EXPECT_TRUE(desktop->poster.post(chord->up));
    EXPECT_TRUE(test::runUntil([&] { return app->value("single") == text + "!"; })) << app->value("single").value_or("?");
}

// --- our own X connections ------------------------------------------------------------------------

// Qt's process-wide handler ends the app when any X connection breaks; the poster's and the
// monitor's own connections must not, and typing and watching the user go on over new ones.
TEST_P(DeliveryDesktopTest, LosingThePostersOrTheMonitorsConnectionIsLoggedOnceAndEndsNothing) {
    std::vector<std::string> log;
    auto logged = [&](const std::string& prefix) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    platform::XTestKeystrokePoster poster([&](const std::string& l) { log.push_back(l); });
    platform::XInputMonitor monitor([&](const std::string& l) { log.push_back(l); });
    test::UserKeyboard user;
    ASSERT_TRUE(user.available());
    ASSERT_TRUE(app->set("single", ""));
    ASSERT_TRUE(desktop->focused(*app, "single", "AXTextField"));

    const auto before = test::ourXConnections();
    AXEditingServices services{desktop->ax, desktop->workspace, poster, monitor, desktop->executor->main()};
    auto editor = AXLiveTextEditor::create(services);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(poster.canCreateEvents());
    std::vector<unsigned long> doomed;
    for (unsigned long base : test::ourXConnections()) {
        if (!before.count(base)) doomed.push_back(base);
    }
    ASSERT_EQ(doomed.size(), 2u) << "the poster's and the monitor's connections";
    test::killXConnections(doomed);

    const std::string monitorLost = "Input: lost the connection to the X server that reports the user's input";
    ASSERT_TRUE(test::runUntil([&] { return logged(monitorLost) == 1; })) << "the monitor never noticed";
    auto in = *editor->snapshot();
    EXPECT_EQ(test::replaceAndWait(*editor, in.selection, "abc", in), LiveTextWriteResult::submitted);
    EXPECT_TRUE(test::runUntil([&] { return app->value("single") == "abc"; })) << app->value("single").value_or("?");
    EXPECT_EQ(logged("Input: lost the connection to the X server that posts keystrokes"), 1);
    EXPECT_EQ(logged(monitorLost), 1);

    // The user is watched again on the monitor's new connection.
    test::runUntil([] { return false; }, 100);
    EXPECT_FALSE(editor->userIntervened());
    user.key("Escape", true);
    user.key("Escape", false);
    EXPECT_TRUE(test::runUntil([&] { return editor->userIntervened(); }));
}

// --- the paste -----------------------------------------------------------------------------------

struct Feedback : DeliveryFeedback {
    void setPillState(platform::PillState s) override { pill.push_back(s); }
    void showHUD(const std::string& text, double) override { hud.push_back(text); }
    void playSound(platform::Sound) override {}
    std::vector<platform::PillState> pill;
    std::vector<std::string> hud;
};

class PasteDesktopTest : public DeliveryDesktopTest {
protected:
    void SetUp() override {
        DeliveryDesktopTest::SetUp();
        Config::Options o;
        o.home = home.path();
        o.environment = [](const std::string&) { return std::nullopt; };
        o.mainQueue = &desktop->executor->main();
        config = std::make_unique<Config>(std::move(o));
        paster = std::make_unique<ClipboardPaster>(ClipboardPaster::Services{
            *desktop->executor, *config, desktop->ax, desktop->workspace, desktop->poster, desktop->monitor,
            desktop->clipboard, feedback, [this](const std::string& l) { log.push_back(l); }, {}});
    }
    void TearDown() override {
        paster.reset();
        DeliveryDesktopTest::TearDown();
    }
    // Waits for the paste's last log line.
    bool settled() {
        return test::runUntil([&] {
            return !log.empty() && (log.back().find("confirmed") != std::string::npos ||
                                    log.back().find("unverified") != std::string::npos ||
                                    log.back().find("cancelled") != std::string::npos);
        }, 6000);
    }

    test::TempDir home;
    std::unique_ptr<Config> config;
    Feedback feedback;
    std::vector<std::string> log;
    std::unique_ptr<ClipboardPaster> paster;
};

TEST_P(PasteDesktopTest, AConfirmedPasteRestoresTheUsersClipboard) {
    // The user's clipboard: text and a custom binary format, owned by another application.
    TestApp owner("qt");
    ASSERT_TRUE(owner.command("copy user%20text", "copied"));
    app = std::make_unique<TestApp>(GetParam());  // in front again
    ASSERT_TRUE(desktop->focused(*app, "single", "AXTextField"));
    ASSERT_TRUE(app->set("single", "Dear "));
    ASSERT_TRUE(test::runUntil([&] { return !desktop->clipboard.items().empty(); }));

    bool confirmed = false;
    paster->pasteText(kMixed, {}, [&] { confirmed = true; });
    ASSERT_TRUE(settled());
    EXPECT_THAT(log, ::testing::ElementsAre("Input: paste dispatched; awaiting host confirmation",
                                            "Input: paste confirmed by text and caret readback"));
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(app->value("single"), "Dear " + kMixed);

    // The restored clipboard, as another application reads it.
    owner.send("clipboard");
    bool text = false, custom = false;
    while (auto line = owner.waitFor("clipboard", 3000)) {
        if (*line == "clipboard-end") break;
        if (*line == "clipboard text/plain " + QByteArray("user text").toHex().toStdString()) text = true;
        if (*line == "clipboard application/x-murmurly-test 0001feff") custom = true;
    }
    EXPECT_TRUE(text);
    EXPECT_TRUE(custom);
}

TEST_P(PasteDesktopTest, AFocusChangeBeforeDispatchCancelsThePaste) {
    ASSERT_TRUE(app->set("single", ""));
    ASSERT_TRUE(desktop->focused(*app, "single", "AXTextField"));
    paster->pasteText("never pasted");
    app->send("focus multi");
    ASSERT_TRUE(settled());
    EXPECT_THAT(log, ::testing::ElementsAre("Paste cancelled before dispatch: focused field changed"));
    EXPECT_EQ(app->value("single"), "");
    EXPECT_EQ(app->value("multi"), "");
    auto items = desktop->clipboard.items();
    ASSERT_FALSE(items.empty());
    EXPECT_THAT(items[0].types, ::testing::Contains(std::pair<std::string, std::string>("text/plain", "never pasted")));
}

TEST_P(PasteDesktopTest, AUserCopyDuringVerificationIsLeftInPlace) {
    TestApp copier(GetParam() == "qt" ? "gtk" : "qt");
    app = std::make_unique<TestApp>(GetParam());
    ASSERT_TRUE(app->set("single", ""));
    ASSERT_TRUE(desktop->focused(*app, "single", "AXTextField"));
    paster->pasteText("pasted");
    // As soon as the text lands, the user copies something else in another application.
    ASSERT_TRUE(app->waitFor("changed single").has_value());
    copier.send("copy user%20copy");
    ASSERT_TRUE(settled());
    EXPECT_EQ(log.back(), "Input: paste confirmed by text and caret readback");
    EXPECT_TRUE(copier.waitFor("copied").has_value());
    test::runUntil([] { return false; }, 200);
    auto items = desktop->clipboard.items();
    ASSERT_FALSE(items.empty());
    bool ours = false;
    for (const auto& [type, data] : items[0].types) ours = ours || data == "pasted";
    EXPECT_FALSE(ours) << "the user's new copy was replaced";
}

TEST_P(PasteDesktopTest, APasswordFieldIsPastedIntoButNeverReadBack) {
    ASSERT_TRUE(app->set("password", ""));
    ASSERT_TRUE(desktop->focused(*app, "password", "AXTextField"));
    paster->pasteText("hunter2");
    ASSERT_TRUE(settled());
    EXPECT_THAT(log, ::testing::ElementsAre(
                         "Input: paste dispatched; awaiting host confirmation",
                         "Input: paste unverified: field does not expose readback; no automatic retry"));
    EXPECT_TRUE(test::runUntil([&] { return app->value("password") == "hunter2"; }));
}

// --- no accessibility bus ------------------------------------------------------------------------

// A desktop whose session bus has no accessibility service: pastes still go out, unverified, and
// the transcript stays on the clipboard. The session bus of a process is chosen once, so the
// paste runs in a child process of this test binary (the disabled test below) on a private bus.
TEST(NoAccessibilityBus, APasteGoesOutUnverifiedAndTheTranscriptStaysOnTheClipboard) {
    test::application();
    test::TempDir dir;
    const auto config = dir.path() / "bus.conf";
    {
        std::ofstream out(config);
        // No service directories: nothing can be activated, org.a11y.Bus included.
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path=" << (dir.path() / "bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    QProcess bus;
    bus.start("dbus-daemon", {"--nofork", "--print-address", QString::fromStdString("--config-file=" + config.string())});
    ASSERT_TRUE(test::runUntil([&] { return bus.canReadLine(); }));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MURMURLY_TEST_SESSION_BUS", address);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("/proc/self/exe", {"--gtest_also_run_disabled_tests",
                                   "--gtest_filter=NoAccessibilityBus.DISABLED_PasteInThisProcess"});
    const bool ended = test::runUntil([&] { return child.state() == QProcess::NotRunning; }, 30000);
    const std::string output = child.readAll().toStdString();
    if (!ended) child.kill();
    bus.kill();
    bus.waitForFinished(2000);
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("[  PASSED  ] 1 test")) << output;
}

TEST(NoAccessibilityBus, DISABLED_PasteInThisProcess) {
    if (!::getenv("MURMURLY_TEST_SESSION_BUS")) GTEST_SKIP() << "run by the test above";
    test::RealDesktop desktop;
    EXPECT_TRUE(desktop.ax.isProcessTrusted());  // nothing to grant
    EXPECT_THAT(desktop.log, ::testing::Contains("Accessibility: the accessibility bus is not reachable; text fields "
                                                 "cannot be read"));
    TestApp app("qt");
    ASSERT_NE(app.pid, 0);
    ASSERT_TRUE(app.focus("single"));
    ASSERT_TRUE(test::runUntil([&] {
        auto front = desktop.workspace.frontmostApplication();
        return front && front->pid == app.pid;
    }));

    test::TempDir home;
    Config::Options o;
    o.home = home.path();
    o.environment = [](const std::string&) { return std::nullopt; };
    o.mainQueue = &desktop.executor->main();
    Config config(std::move(o));
    Feedback feedback;
    std::vector<std::string> log;
    ClipboardPaster paster({*desktop.executor, config, desktop.ax, desktop.workspace, desktop.poster, desktop.monitor,
                            desktop.clipboard, feedback, [&](const std::string& l) { log.push_back(l); }, {}});
    const std::string transcript = "dictated \xE4\xB8\xAD\xE6\x96\x87";
    bool confirmed = false;
    paster.pasteText(transcript, {}, [&] { confirmed = true; });
    ASSERT_TRUE(test::runUntil([&] { return log.size() >= 2; }, 6000));
    EXPECT_THAT(log, ::testing::ElementsAre("Input: paste dispatched; awaiting host confirmation",
                                            "Input: paste unverified: field does not expose readback; no automatic retry"));
    EXPECT_FALSE(confirmed);
    EXPECT_THAT(feedback.hud, ::testing::ElementsAre("Paste sent \xE2\x80\x94 check the field; transcript saved in the pill"));
    EXPECT_TRUE(test::runUntil([&] { return app.value("single") == transcript; }));

    // The transcript is still on the clipboard, as another application reads it.
    app.send("clipboard");
    bool text = false;
    while (auto line = app.waitFor("clipboard", 3000)) {
        if (*line == "clipboard-end") break;
        if (*line == "clipboard text/plain " + QByteArray::fromStdString(transcript).toHex().toStdString()) text = true;
    }
    EXPECT_TRUE(text);

    // Later checks, past the second the answer is kept for, do not say it again.
    test::runUntil([] { return false; }, 1100);
    EXPECT_TRUE(desktop.ax.isProcessTrusted());
    EXPECT_EQ(std::count(desktop.log.begin(), desktop.log.end(),
                         "Accessibility: the accessibility bus is not reachable; text fields cannot be read"),
              1);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, DeliveryDesktopTest, ::testing::Values("qt", "gtk"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });
INSTANTIATE_TEST_SUITE_P(Toolkits, PasteDesktopTest, ::testing::Values("qt", "gtk"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace murmurly
