// The sessions around LiveDictation: terminal typing, paste on Stop, and the focus-following
// session that makes one of them for whichever field has the focus.

#include <gtest/gtest.h>

#include "DeliveryTestDesktop.h"
#include "delivery/DictationFocus.h"
#include "delivery/FocusFollowingDictation.h"
#include "delivery/PasteOnStopDictation.h"
#include "delivery/TerminalLiveDictation.h"
#include "delivery/TerminalTypingTarget.h"

namespace murmurly {
namespace {

using platform::InputEventType;
using speech::LiveSpeechUpdate;
using test::keyDown;
using test::kHostPid;
namespace keycode = platform::keycode;

const std::string kBackspace = "\xE2\x8C\xAB";

LiveSpeechUpdate words(std::initializer_list<std::pair<const char*, double>> tokens) {
    LiveSpeechUpdate u;
    for (const auto& [text, at] : tokens) {
        u.text += text;
        u.tokens.push_back({text, at});
    }
    return u;
}

class LiveSessionsTest : public ::testing::Test, public test::DeliveryTestDesktop {
protected:
    double now() const { return toSeconds(executor.now()); }
    void advance(double s) { executor.advanceBy(seconds(s)); }
    void terminalInFront(const std::string& appClass = "xterm", const std::string& name = "XTerm") {
        workspace.frontmost = platform::RunningApplication{kHostPid, name, appClass, false};
    }
    std::shared_ptr<TerminalLiveDictation> terminalSession() {
        auto target = TerminalTypingTarget::create(services(), false);
        if (!target) return nullptr;
        auto s = TerminalLiveDictation::create(std::move(target), [this] { return now(); },
                                               [this] { return audioSeconds; });
        s->setOnPause([this] { ++pauses; });
        return s;
    }
    double audioSeconds = 0;
    int pauses = 0;
};

// --- terminals ----------------------------------------------------------------------------------------

TEST_F(LiveSessionsTest, TerminalsAreRecognisedByTheirX11ClassOrTheirWebField) {
    struct Case {
        const char* appClass;
        const char* name;
        std::vector<std::string> domClasses;
        std::optional<std::string> via;
    };
    const Case cases[] = {
        {"gnome-terminal-server", "Gnome-terminal", {}, "bundle"},
        {"konsole", "konsole", {}, "bundle"},
        {"xterm", "XTerm", {}, "bundle"},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", {}, "bundle"},
        {"foot", "foot", {}, "bundle"},
        {"somethingelse", "kitty", {}, "name"},
        {"code", "Code", {"xterm-helper-textarea"}, "xterm-field"},
        {"gedit", "Gedit", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appClass);
        EXPECT_EQ(TerminalTypingTarget::terminalReason(c.domClasses, std::nullopt, std::string(c.appClass), c.name),
                  c.via);
    }
    EXPECT_EQ(TerminalTypingTarget::terminalReason({}, std::string("Terminal input"), std::nullopt, ""), "xterm-field");

    // xterm publishes no accessible field: its window is the target, by process.
    terminalInFront();
    ax.focus(nullptr);
    auto target = TerminalTypingTarget::create(services(), false);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->via(), "bundle");
    EXPECT_TRUE(target->isCurrent());
    EXPECT_FALSE(TerminalTypingTarget::create(services(), true)) << "an unreadable editor needs a field";
    // A password field of a terminal is never a target.
    auto secret = field("", {0, 0}, "AXTextField");
    secret->attributes[platform::kAXSubrole] = std::string("AXSecureTextField");
    EXPECT_FALSE(TerminalTypingTarget::create(services(), false));
    EXPECT_FALSE(DictationFocus::current(ax, workspace));
}

TEST_F(LiveSessionsTest, TerminalRevisionsBackspaceOnlyTheChangedCharacters) {
    terminalInFront();
    hostEdits = false;
    auto session = terminalSession();
    ASSERT_NE(session, nullptr);
    session->receive(std::string("ls -l"));
    session->receive(std::string("ls -la\tdocs\nnext"));
    session->receive(std::string("ls -la docs nest"));
    EXPECT_EQ(poster.typedText(), "ls -l" "a docs next" + kBackspace + kBackspace + "st");
    EXPECT_TRUE(session->hasAttemptedInsertion());
    EXPECT_TRUE(session->finish("ls -la docs nest"));
    EXPECT_FALSE(session->canVerifyInsertion());
    EXPECT_FALSE(session->cancel()) << "typed keys cannot be taken back";
}

TEST_F(LiveSessionsTest, TerminalInputPausesOrRebasesAsTheUserActs) {
    struct Case {
        const char* name;
        platform::InputEvent event;
        std::optional<std::string> reason;  // none: a caret move, typing goes on
    };
    const Case cases[] = {
        {"Left", keyDown(keycode::LeftArrow), std::nullopt},
        {"Return", keyDown(keycode::Return, "\r"), "user input: Return"},
        {"a click", {InputEventType::leftMouseDown, 0, 0, {}, 0}, "user input: click"},
        {"scrolling", {InputEventType::scrollWheel, 0, 0, {}, 0}, "user input: scroll"},
        {"Ctrl+C", keyDown(8, "c", platform::kCommandFlag), "user input: shortcut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminalInFront();
        hostEdits = false;
        poster.posted.clear();
        auto session = terminalSession();
        session->receive(words({{"echo", 0}, {" one", 500}}));
        audioSeconds = 0.8;
        monitor.emit(c.event);
        session->receive(words({{"echo", 0}, {" one", 500}, {" two", 1000}}));
        EXPECT_EQ(session->pauseReason(), c.reason);
        if (!c.reason) {
            // What is on screen stays; after 0.2 s only the speech after the edit is typed.
            EXPECT_FALSE(session->finish("echo one two")) << "settling";
            EXPECT_EQ(poster.typedText(), "echo one");
            advance(0.2);
            session->checkTarget();
            EXPECT_EQ(poster.typedText(), "echo one two");
            EXPECT_TRUE(session->preservesStreamedText());
            EXPECT_TRUE(session->finish("echo one two"));
        } else {
            EXPECT_EQ(poster.typedText(), "echo one");
            EXPECT_FALSE(session->finish("echo one two"));
        }
    }
    // Another application in front, and another field of the same one.
    terminalInFront();
    auto session = terminalSession();
    workspace.frontmost->pid = 7;
    session->receive(std::string("x"));
    EXPECT_EQ(session->pauseReason(), "another app came to the front");
    terminalInFront("gnome-terminal-server", "Gnome-terminal");
    auto vte = field("", {0, 0}, "AXTextArea");
    session = terminalSession();
    ax.focus(ax.makeTextField(kHostPid, "AXTextArea", "", {0, 0}));
    session->receive(std::string("x"));
    EXPECT_EQ(session->pauseReason(), "focused field changed");
}

TEST_F(LiveSessionsTest, ATerminalThatLosesTheFocusBetweenTwoKeystrokesGetsNoMore) {
    terminalInFront();
    auto session = terminalSession();
    int downs = 0;
    poster.onPost = [&](const platform::KeyboardEvent& e) {
        if (e.keyDown && ++downs == 2) workspace.frontmost->pid = 7;  // another window takes the focus
    };
    session->receive(std::string("make test"));
    EXPECT_EQ(poster.typedText(), "ma");
    EXPECT_EQ(session->pauseReason(), "another app came to the front");
    EXPECT_TRUE(session->hasAttemptedInsertion());
    session->receive(std::string("make tests"));
    EXPECT_EQ(poster.typedText(), "ma");
    // The final delivery learns that it could not type: the transcript goes to the fallbacks.
    EXPECT_FALSE(session->finish("make tests"));
    EXPECT_FALSE(session->cancel());
}

TEST_F(LiveSessionsTest, LongTerminalTextGoesOutInBatchesAndFinishWaitsForIt) {
    terminalInFront();
    hostEdits = false;
    poster.roomForPairs = 2;
    auto session = terminalSession();
    session->receive(std::string("\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C"));  // 你好世界
    EXPECT_TRUE(session->awaitingAcknowledgement());
    EXPECT_FALSE(session->finish("\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C"));
    advance(0.1);
    EXPECT_TRUE(session->finish("\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C"));
    EXPECT_EQ(poster.typedText(), "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C");
}

// --- paste on Stop ------------------------------------------------------------------------------------

TEST_F(LiveSessionsTest, PasteOnStopTypesNothingAndPastesOnlyAnUntouchedField) {
    EXPECT_TRUE(PasteOnStopDictation::preferred(std::string("Cursor"), "cursor, code"));
    EXPECT_FALSE(PasteOnStopDictation::preferred(std::string("gedit"), "cursor"));
    EXPECT_FALSE(PasteOnStopDictation::preferred(std::string("cursor"), ""));
    for (bool userTypes : {false, true}) {
        SCOPED_TRACE(userTypes);
        field("", {0, 0});
        auto session = PasteOnStopDictation::withEditor(AXLiveTextEditor::create(services()));
        ASSERT_NE(session, nullptr);
        session->receive(std::string("hello"));
        if (userTypes) monitor.emit(keyDown(keycode::A, "x"));
        EXPECT_TRUE(poster.posted.empty());
        EXPECT_FALSE(session->finish("Hello"));
        EXPECT_EQ(session->canFallbackToPaste(), !userTypes);
        EXPECT_EQ(session->pauseReason(), userTypes ? std::optional<std::string>("manual edit before paste")
                                                    : std::nullopt);
    }
}

// --- following the focus --------------------------------------------------------------------------------

// A session that takes whatever it is given.
class RecordingSession : public LiveTypingSession {
public:
    bool preservesStreamedText() const override { return false; }
    bool showsLivePreview() const override { return false; }
    bool hasAttemptedInsertion() const override { return !received.empty() && !received.back().empty(); }
    std::optional<double> lastAttemptedTokenStart() const override { return speech.maximumTokenStartMilliseconds(); }
    std::optional<double> pendingInsertionUntil() const override { return pendingUntil; }
    bool canVerifyInsertion() const override { return true; }
    bool awaitingAcknowledgement() const override { return false; }
    bool canFallbackToPaste() override { return false; }
    std::optional<std::string> pauseReason() const override { return std::nullopt; }
    void setOnPause(std::function<void()>) override {}
    void checkTarget() override {}
    void receive(const LiveSpeechUpdate& update) override {
        speech.receive(update);
        received.push_back(update.text);
    }
    using LiveTypingSession::receive;
    bool finish(const std::string& text) override {
        finished = text;
        return true;
    }
    bool cancel() override { return received.empty(); }

    speech::LiveSpeechSegment speech;
    std::vector<std::string> received;
    std::optional<double> pendingUntil;
    std::optional<std::string> finished;
};

class FocusFollowingTest : public LiveSessionsTest {
protected:
    FocusFollowingTest() {
        a = ax.makeTextField(kHostPid, "AXTextField", "", {0, 0});
        b = ax.makeTextField(kHostPid, "AXTextArea", "", {0, 0});
        session = FocusFollowingDictation::create(
            [this]() -> std::optional<FocusFollowingDictation::Target> {
                auto focus = DictationFocus::current(ax, workspace);
                if (!focus) return std::nullopt;
                return FocusFollowingDictation::Target{*focus, [this, focus] {
                                                           auto s = std::make_shared<RecordingSession>();
                                                           made.emplace_back(focus->element, s);
                                                           return s;
                                                       }};
            },
            [this] { return now(); }, [this] { return audioSeconds; });
    }
    std::shared_ptr<RecordingSession> last() { return made.empty() ? nullptr : made.back().second; }
    // The focus check of the controller's 0.1 s timer, for `s` seconds.
    void tick(double s) {
        for (double t = 0; t < s - 1e-9; t += 0.05) {
            advance(0.05);
            session->checkTarget();
        }
    }

    std::shared_ptr<platform::FakeElement> a, b;
    std::shared_ptr<FocusFollowingDictation> session;
    std::vector<std::pair<platform::AXElement, std::shared_ptr<RecordingSession>>> made;
};

TEST_F(FocusFollowingTest, AFocusThatFlickersFasterThanItsHoldGetsNoSession) {
    for (int i = 0; i < 10; ++i) {
        ax.focus(i % 2 ? a : b);
        tick(0.1);
    }
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(session->pauseReason(), "no input field selected");
    EXPECT_TRUE(session->showsLivePreview());
    ax.focus(a);
    tick(0.2);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, platform::AXElement(a));
    EXPECT_FALSE(session->showsLivePreview());
}

TEST_F(FocusFollowingTest, BackInAFieldTypingContinuesAfterTheLastTokenItReceived) {
    ax.focus(a);
    tick(0.2);
    session->receive(words({{"one", 300}, {" two", 700}}));
    auto first = last();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->received.back(), "one two");

    // Click into B: B never had anything, so it gets all of the speech so far.
    audioSeconds = 1.0;
    session->userSelectedTarget();
    EXPECT_FALSE(session->hasTarget());
    ax.focus(b);
    tick(0.2);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(last()->received.front(), "one two");
    session->receive(words({{"one", 300}, {" two", 700}, {" three", 1100}}));
    EXPECT_EQ(last()->received.back(), "one two three");

    // Back in A: only speech after " two" (A's last token) is typed there.
    session->userSelectedTarget();
    ax.focus(a);
    tick(0.2);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(last()->received.front(), " three");
    session->receive(words({{"one", 300}, {" two", 700}, {" three", 1100}, {" four", 1500}}));
    EXPECT_EQ(last()->received.back(), " three four");
    EXPECT_TRUE(session->preservesStreamedText());
    // What was typed in B and the first A cannot be taken back.
    EXPECT_FALSE(session->cancel());
}

TEST_F(FocusFollowingTest, AWriteStillLandingHoldsBackTheNextFieldUntilItsDeadline) {
    ax.focus(a);
    tick(0.2);
    session->receive(std::string("hello"));
    last()->pendingUntil = now() + 1.0;
    session->userSelectedTarget();
    ax.focus(b);
    tick(0.5);
    EXPECT_EQ(made.size(), 1u) << "a session was made while A's write could still land";
    // The recording stops: B waits as the frozen candidate, and finish waits with it.
    session->freezeTarget();
    EXPECT_TRUE(session->awaitingAcknowledgement());
    EXPECT_FALSE(session->finish("Hello"));
    advance(0.6);
    EXPECT_TRUE(session->finish("Hello"));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].first, platform::AXElement(b));
    EXPECT_EQ(last()->finished, "Hello");
}

TEST_F(FocusFollowingTest, APasswordFieldIsNeverATarget) {
    a->attributes[platform::kAXSubrole] = std::string("AXSecureTextField");
    ax.focus(a);
    tick(0.5);
    EXPECT_FALSE(DictationFocus::current(ax, workspace));
    EXPECT_TRUE(made.empty());
    // Stopping there leaves nothing typed: the final text is pasted (or copied) by the caller.
    session->freezeTarget();
    EXPECT_FALSE(session->finish("secret"));
    EXPECT_FALSE(session->hasAttemptedInsertion());
}

}  // namespace
}  // namespace murmurly
