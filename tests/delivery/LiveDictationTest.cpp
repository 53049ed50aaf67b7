#include <gtest/gtest.h>

#include "DeliveryTestDesktop.h"
#include "delivery/LiveDictation.h"
#include "delivery/LivePreviewDraft.h"
#include "delivery/TerminalTypingTarget.h"

namespace murmurly {
namespace {

using platform::AXRange;
using speech::LiveSpeechUpdate;
using test::keyDown;
using test::kHostPid;
namespace keycode = platform::keycode;

const std::string kBackspace = "\xE2\x8C\xAB";

std::string backspaces(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += kBackspace;
    return out;
}

// Words with start times, 500 ms apart from `firstMs` on.
LiveSpeechUpdate words(std::initializer_list<const char*> pieces, double firstMs = 0) {
    LiveSpeechUpdate u;
    double at = firstMs;
    for (const char* p : pieces) {
        u.text += p;
        u.tokens.push_back({p, at});
        at += 500;
    }
    return u;
}

class LiveDictationTest : public ::testing::Test, public test::DeliveryTestDesktop {
protected:
    double now() const { return toSeconds(executor.now()); }
    std::shared_ptr<LiveDictation> start() {
        auto session = LiveDictation::create(
            AXLiveTextEditor::create(services()), [this] { return now(); }, [this] { return audioSeconds; });
        if (session) session->setOnPause([this] { ++pauses; });
        return session;
    }
    void advance(double s) { executor.advanceBy(seconds(s)); }
    // The user presses a key that types `chars` in the host (as the real keyboard would).
    void userTypes(const std::string& chars) {
        platform::KeyboardEvent e{keycode::A, true, 0, chars, 0};
        ax.applyKey(e, "");
        monitor.emit(keyDown(keycode::A, chars));
    }

    double audioSeconds = 0;
    int pauses = 0;
};

TEST_F(LiveDictationTest, GrowingAndRevisedSpeechTypesOnlyTheChangedTail) {
    struct Case {
        const char* name;
        std::vector<std::string> updates;
        std::string typed;
        std::string field;
    };
    const Case cases[] = {
        {"growing", {"hello", "hello wor", "hello world"}, "hello wor" "ld", "hello world"},
        {"last word revised", {"hello wor", "hello world", "hello word"}, "hello wor" "ld" + backspaces(2) + "d",
         "hello word"},
        {"last two words revised", {"I scream", "I scream for", "ice cream for"},
         "I scream" " for" + backspaces(12) + "ice cream for", "ice cream for"},
        {"CJK revision", {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x90\x97", "\xE4\xBD\xA0\xE4\xB9\x9F"},
         "\xE4\xBD\xA0\xE5\xA5\xBD" "\xE5\x90\x97" + backspaces(2) + "\xE4\xB9\x9F", "\xE4\xBD\xA0\xE4\xB9\x9F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        poster.posted.clear();
        auto f = field("", {0, 0});
        auto session = start();
        ASSERT_NE(session, nullptr);
        for (const auto& u : c.updates) session->receive(u);
        EXPECT_EQ(poster.typedText(), c.typed);
        EXPECT_EQ(value(f), c.field);
        EXPECT_FALSE(session->awaitingAcknowledgement());
        EXPECT_TRUE(session->finish(c.field));
        EXPECT_EQ(value(f), c.field);
        EXPECT_EQ(pauses, 0);
    }
}

TEST_F(LiveDictationTest, TheFirstWriteTypesOverASelectionAndLaterOnesEditAfterTheAnchor) {
    auto f = field("say WORD here", {4, 4});
    auto session = start();
    ASSERT_NE(session, nullptr);
    session->receive(std::string("hi"));
    EXPECT_EQ(poster.typedText(), "hi");
    session->receive(std::string("hit"));
    session->receive(std::string("hi there"));
    EXPECT_EQ(value(f), "say hi there here");
    EXPECT_EQ(poster.typedText(), "hi" "t" + kBackspace + " there");
    // The final text replaces only what the session typed.
    EXPECT_TRUE(session->finish("Hi there"));
    EXPECT_EQ(value(f), "say Hi there here");
    EXPECT_EQ(pauses, 0);
}

TEST_F(LiveDictationTest, AHostThatShowsTheBackspacesFirstAndTheCharactersLaterStaysPending) {
    auto f = field("", {0, 0});
    auto session = start();
    session->receive(std::string("cat"));
    ASSERT_EQ(value(f), "cat");
    // From here on the host applies what it receives only when the test says so.
    hostEdits = false;
    poster.posted.clear();
    session->receive(std::string("cab in"));  // one Backspace, then "b in"
    ASSERT_EQ(poster.typedText(), kBackspace + "b in");
    std::vector<platform::KeyboardEvent> arrived;
    for (const auto& e : poster.posted)
        if (e.keyDown) arrived.push_back(e);
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        advance(0.03);
        ax.applyKey(arrived[i], "");
        session->checkTarget();
        EXPECT_FALSE(session->paused()) << value(f);
        EXPECT_EQ(session->awaitingAcknowledgement(), i + 1 < arrived.size()) << i;
    }
    EXPECT_EQ(session->inserted(), "cab in");
    EXPECT_EQ(pauses, 0);
}

TEST_F(LiveDictationTest, FieldsThatChangeUnderTheSessionPauseWithTheirReason) {
    struct Case {
        const char* name;
        std::function<void(LiveDictationTest&, const std::shared_ptr<platform::FakeElement>&)> change;
        std::string reason;  // the start of it
        double wait = 0;
        bool unclaimed = false;  // a change of the text the user's keys could still claim
    };
    const Case cases[] = {
        {"another app in front", [](auto& t, auto&) { t.workspace.frontmost->pid = 77; },
         "another app came to the front"},
        {"a click in the field",
         [](auto& t, auto&) { t.monitor.emit({platform::InputEventType::leftMouseDown, 0, 0, {}, 0}); },
         "user input: click"},
        {"another field focused", [](auto& t, auto&) { t.ax.focus(t.ax.makeTextField(kHostPid, "AXTextField", "", {0, 0})); },
         "focused field changed"},
        {"text changed by the host", [](auto&, auto& f) { f->attributes[platform::kAXValue] = std::string("cats"); },
         "text or caret changed outside dictation [at 3/3: expected \"\" got \"a\"; caret 3\xE2\x86\x92" "3]", 0, true},
        {"unreadable for 0.6 s", [](auto&, auto& f) { f->hung = true; }, "focused field unreadable after retry", 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pauses = 0;
        workspace.frontmost = platform::RunningApplication{kHostPid, "Host", "host", false};
        auto f = field("", {0, 0});
        auto session = start();
        session->receive(std::string("cat"));
        c.change(*this, f);
        session->receive(std::string("cat sat"));
        if (c.wait > 0) {
            EXPECT_FALSE(session->paused());
            EXPECT_TRUE(session->awaitingAcknowledgement());
            advance(c.wait);
            session->checkTarget();
        }
        if (c.unclaimed) {
            EXPECT_FALSE(session->paused());
            advance(LiveDictation::userEditClaim);
            session->checkTarget();
        }
        ASSERT_TRUE(session->pauseReason());
        EXPECT_EQ(*session->pauseReason(), c.reason);
        EXPECT_EQ(pauses, 1);
        // Paused for good: nothing more is typed, and the final delivery gets the fallbacks.
        const auto posted = poster.posted.size();
        session->receive(std::string("cat sat on"));
        EXPECT_EQ(poster.posted.size(), posted);
        EXPECT_FALSE(session->finish("Cat sat on the mat"));
        EXPECT_FALSE(session->canFallbackToPaste());
    }
}

TEST_F(LiveDictationTest, AManualEditRebasesAtTheNewCaretAndTypesOnlyLaterSpeech) {
    auto f = field("", {0, 0});
    auto session = start();
    session->receive(words({"Hello", " world"}));
    ASSERT_EQ(value(f), "Hello world");
    // At 1.2 s of audio the user types ". " at the end of the field.
    audioSeconds = 1.2;
    userTypes(".");
    userTypes(" ");
    EXPECT_TRUE(session->preservesStreamedText());
    EXPECT_TRUE(session->awaitingAcknowledgement());
    // The recogniser revises the old words and adds new ones; only the new ones count.
    session->receive(words({"Hello", " word", " again", " here"}));
    EXPECT_EQ(value(f), "Hello world. ");  // still settling
    advance(0.1);
    session->checkTarget();
    advance(0.15);
    session->checkTarget();
    // " again" starts at 1000 ms (before the edit); " here" at 1500 ms. No leading space after ". ".
    EXPECT_EQ(value(f), "Hello world. here");
    EXPECT_EQ(pauses, 0);
    // The final transcript is not forced over the user's edit.
    EXPECT_TRUE(session->finish("Hello word again here"));
    EXPECT_EQ(value(f), "Hello world. here");
}

// The field shows the user's keys before their input events arrive: the change waits for them
// and is a manual edit, not someone else's.
TEST_F(LiveDictationTest, AnEditSeenBeforeTheUsersKeyEventsArriveIsStillTheirs) {
    auto f = field("", {0, 0});
    auto session = start();
    session->receive(words({"Hello", " world"}));
    ASSERT_EQ(value(f), "Hello world");
    advance(0.1);
    session->checkTarget();
    audioSeconds = 0.8;
    f->attributes[platform::kAXValue] = std::string("Hello world.");
    f->attributes[platform::kAXSelectedTextRange] = AXRange{12, 0};
    session->checkTarget();
    advance(0.05);
    session->checkTarget();
    EXPECT_FALSE(session->paused());
    monitor.emit(keyDown(keycode::A, "."));
    session->receive(words({"Hello", " world", " here"}));
    advance(0.25);
    session->checkTarget();
    advance(0.15);
    session->checkTarget();
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(value(f), "Hello world. here");
}

TEST_F(LiveDictationTest, ATrailingLineBreakOfAWebEditorIsNoChange) {
    for (bool web : {true, false}) {
        SCOPED_TRACE(web);
        pauses = 0;
        auto area = ax.makeElement(kHostPid, web ? "AXWebArea" : "AXGroup");
        auto f = field("", {0, 0}, "AXTextArea", area);
        auto session = start();
        session->receive(std::string("note"));
        f->attributes[platform::kAXValue] = std::string("note\n");
        session->receive(std::string("note it"));
        advance(LiveDictation::userEditClaim);
        session->checkTarget();
        EXPECT_EQ(session->paused(), !web);
        if (web) {
            EXPECT_EQ(value(f), "note it\n");
            EXPECT_TRUE(session->finish("note it"));
        }
    }
}

TEST_F(LiveDictationTest, AHostThatNeverShowsTheWritePausesThenOffersThePasteFallback) {
    auto f = field("", {0, 0});
    hostEdits = false;
    auto session = start();
    session->receive(std::string("hello"));
    EXPECT_TRUE(session->hasAttemptedInsertion());
    EXPECT_TRUE(session->awaitingAcknowledgement());
    EXPECT_EQ(session->pendingInsertionUntil(), now() + 3.0);
    advance(2.9);
    session->checkTarget();
    EXPECT_FALSE(session->paused());
    advance(0.1);
    session->checkTarget();
    EXPECT_EQ(session->pauseReason(), "host did not acknowledge edit in time");
    // The field stays empty: after a further 0.15 s the paste may replace live typing.
    EXPECT_FALSE(session->finish("Hello"));
    EXPECT_TRUE(session->awaitingAcknowledgement());
    EXPECT_FALSE(session->canFallbackToPaste());
    advance(0.15);
    EXPECT_FALSE(session->finish("Hello"));
    EXPECT_FALSE(session->awaitingAcknowledgement());
    EXPECT_TRUE(session->canFallbackToPaste());
    // Text that shows up after all rules the paste out.
    f->attributes[platform::kAXValue] = std::string("hello");
    f->attributes[platform::kAXSelectedTextRange] = AXRange{5, 0};
    EXPECT_FALSE(session->canFallbackToPaste());
}

TEST_F(LiveDictationTest, ARejectedFirstWriteLeavesTheFieldToThePaste) {
    auto f = field("draft", {5, 0});
    auto session = start();
    poster.available = false;  // no event source: the editor rejects before posting
    session->receive(std::string("more"));
    EXPECT_EQ(session->pauseReason(), "field rejected live insertion");
    EXPECT_FALSE(session->hasAttemptedInsertion());
    EXPECT_FALSE(session->finish("More"));
    EXPECT_TRUE(session->canFallbackToPaste());
    EXPECT_TRUE(session->cancel());
    EXPECT_EQ(value(f), "draft");
}

TEST_F(LiveDictationTest, CancelTakesBackExactlyWhatWasTypedAndRestoresTheSelectedText) {
    {
        auto f = field("keep this", {5, 0});
        auto session = start();
        session->receive(std::string("and "));
        ASSERT_EQ(value(f), "keep and this");
        EXPECT_TRUE(session->cancel());
        EXPECT_EQ(value(f), "keep this");
        EXPECT_EQ(selection(f), (AXRange{5, 0}));
    }
    {
        auto f = field("say WORD here", {4, 4});
        auto session = start();
        session->receive(std::string("hi"));
        ASSERT_EQ(value(f), "say hi here");
        // The text comes back; the host leaves a caret where the selection was, so the field is
        // not entirely as before and the answer says so.
        EXPECT_FALSE(session->cancel());
        EXPECT_EQ(value(f), "say WORD here");
    }
    {
        // After the user's own edit nothing is taken back.
        auto f = field("", {0, 0});
        auto session = start();
        session->receive(std::string("mine"));
        userTypes("!");
        EXPECT_FALSE(session->cancel());
        EXPECT_EQ(value(f), "mine!");
    }
}

TEST_F(LiveDictationTest, LongNonAsciiWritesGoOutInBatchesAndCatchUpWithLaterSpeech) {
    auto f = field("", {0, 0});
    poster.roomForPairs = 2;
    auto session = start();
    const std::string first = "\xE4\xBB\x8A\xE5\xA4\xA9\xE5\xA4\xA9\xE6\xB0\x94";  // 今天天气 (4)
    const std::string second = first + "\xE5\xBE\x88\xE5\xA5\xBD";                    // + 很好
    session->receive(std::string(first));
    EXPECT_TRUE(session->awaitingAcknowledgement());
    EXPECT_TRUE(session->hasAttemptedInsertion());
    session->receive(std::string(second));  // arrives while the first write is still typing
    executor.runUntilIdle();
    advance(0.2);
    EXPECT_EQ(value(f), second);
    EXPECT_FALSE(session->awaitingAcknowledgement());
    EXPECT_EQ(pauses, 0);
    // The final text may also need batches: finish waits for them.
    const std::string final = second + "\xE3\x80\x82\xE5\x95\x8A\xE5\x95\x8A\xE5\x95\x8A";
    EXPECT_FALSE(session->finish(final));
    advance(0.2);
    EXPECT_TRUE(session->finish(final));
    EXPECT_EQ(value(f), final);
}

TEST_F(LiveDictationTest, APausedSessionRepairsTheTailItTypedInPlace) {
    auto f = field("Note: ", {6, 0});
    auto session = start();
    session->receive(std::string("buy milk"));
    // The user clicks elsewhere in the field and back: live typing stops for good.
    monitor.emit({platform::InputEventType::leftMouseDown, 0, 0, {}, 0});
    session->receive(std::string("buy milk and"));
    ASSERT_TRUE(session->paused());
    EXPECT_FALSE(session->finish("Buy milk and eggs."));
    test::Reported<bool> repaired;
    session->repairOwnedText("Buy milk and eggs.", repaired.completion());
    EXPECT_EQ(repaired.get(), true);
    EXPECT_EQ(value(f), "Note: Buy milk and eggs.");
    // Text it did not type is never touched.
    f->attributes[platform::kAXValue] = std::string("Note: something else");
    f->attributes[platform::kAXSelectedTextRange] = AXRange{20, 0};
    test::Reported<bool> refused;
    session->repairOwnedText("Other", refused.completion());
    EXPECT_EQ(refused.get(), false);
}

TEST(LiveDictationMismatch, ShowsOnlyTheShapeOfTheDifference) {
    EXPECT_EQ(LiveDictation::mismatch({"hello world", {11, 0}}, {"hello World!", {12, 0}}),
              "[at 6/11: expected \"aaaaa\" got \"aaaaa.\"; caret 11\xE2\x86\x92" "12]");
    EXPECT_EQ(LiveDictation::mismatch({"a\n1 \xE4\xB8\xAD", {0, 0}}, {"", {0, 0}}),
              "[at 0/5: expected \"a\xE2\x8F\x8E" "0\xC2\xB7\xE5\xAD\x97\" got \"\"; caret 0\xE2\x86\x92" "0]");
    EXPECT_EQ(LiveDictation::mismatch({std::string(14, 'x'), {0, 0}}, {"", {0, 0}}),
              "[at 0/14: expected \"aaaaaaaaaaaa\xE2\x80\xA6" "14\" got \"\"; caret 0\xE2\x86\x92" "0]");
}

// --- the preview draft ---------------------------------------------------------------------------

TEST(LivePreviewDraft, DeletionsWorkOnWordsCharactersOrAllAndOnlyLaterSpeechIsAppended) {
    using D = LivePreviewDraft::Deletion;
    LivePreviewDraft draft;
    draft.receive(words({"Call", " Anna,", " then", " Bob"}));
    EXPECT_EQ(draft.text(), "Call Anna, then Bob");
    EXPECT_FALSE(draft.edited());
    ASSERT_TRUE(draft.remove(D::word));
    EXPECT_EQ(draft.text(), "Call Anna, then ");
    ASSERT_TRUE(draft.remove(D::word));
    EXPECT_EQ(draft.text(), "Call Anna, ");
    ASSERT_TRUE(draft.remove(D::word));  // the space and the comma
    EXPECT_EQ(draft.text(), "Call Anna");
    ASSERT_TRUE(draft.remove(D::word));
    EXPECT_EQ(draft.text(), "Call ");
    EXPECT_TRUE(draft.edited());
    // The recogniser still reports the old words; only the token after the deletion counts.
    draft.receive(words({"Call", " Anna,", " then", " Bob", " Carol"}));
    EXPECT_EQ(draft.text(), "Call Carol");
    EXPECT_EQ(draft.tail(), " Carol");
    ASSERT_TRUE(draft.remove(D::character));
    EXPECT_EQ(draft.text(), "Call Caro");
    ASSERT_TRUE(draft.remove(D::all));
    EXPECT_EQ(draft.text(), "");
    EXPECT_FALSE(draft.remove(D::character));

    // Each ideograph is a word of its own; an apostrophe belongs to its word.
    LivePreviewDraft cjk;
    cjk.receive(LiveSpeechUpdate{"\xE6\x88\x91\xE4\xBB\xAC don't", {}});
    ASSERT_TRUE(cjk.remove(D::word));
    EXPECT_EQ(cjk.text(), "\xE6\x88\x91\xE4\xBB\xAC ");
    ASSERT_TRUE(cjk.remove(D::word));
    EXPECT_EQ(cjk.text(), "\xE6\x88\x91");
    // Speech without token times cannot be placed after the edit: none of it is appended.
    cjk.receive(LiveSpeechUpdate{"x", {}});
    EXPECT_EQ(cjk.text(), "\xE6\x88\x91");
}

}  // namespace
}  // namespace murmurly
