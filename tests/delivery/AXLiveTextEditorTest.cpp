#include <gtest/gtest.h>

#include "DeliveryTestDesktop.h"
#include "delivery/AXLiveTextEditor.h"
#include "delivery/TerminalTypingTarget.h"

namespace murmurly {
namespace {

using platform::AXRange;
using platform::FakeElement;
using platform::InputEventType;
using test::keyDown;
using test::kHostPid;
namespace keycode = platform::keycode;

const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 8 UTF-16 units
const std::string kNbsp = "\xC2\xA0";

class AXLiveTextEditorTest : public ::testing::Test, public test::DeliveryTestDesktop {
protected:
    std::unique_ptr<AXLiveTextEditor> make() { return AXLiveTextEditor::create(services()); }
};

TEST_F(AXLiveTextEditorTest, CreationNeedsAnEditableReadableFieldOfAnotherTrustedApplication) {
    struct Case {
        const char* name;
        std::function<void(AXLiveTextEditorTest&)> setup;
    };
    const Case refused[] = {
        {"untrusted", [](auto& t) { t.ax.trusted = false; }},
        {"no frontmost application", [](auto& t) { t.workspace.frontmost.reset(); }},
        {"this application in front", [](auto& t) { t.workspace.frontmost->isThisApplication = true; }},
        {"no focus", [](auto& t) { t.ax.focus(nullptr); t.ax.appElement(kHostPid)->attributes.clear(); }},
        {"button", [](auto& t) { t.field("x", {0, 0}, "AXButton"); }},
        {"secure subrole", [](auto& t) { t.field("x", {0, 0})->attributes[platform::kAXSubrole] = std::string("AXSecureTextField"); }},
        {"no selection", [](auto& t) { t.field("x", {0, 0})->attributes.erase(platform::kAXSelectedTextRange); }},
        {"selection past the end", [](auto& t) { t.field("ab", {1, 2}); }},
        {"no monitor", [](auto& t) { t.monitor.failInstall = true; }},
        {"value over a million UTF-16 units", [](auto& t) { t.field(std::string(1'000'001, 'a'), {0, 0}); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        AXLiveTextEditorTest& self = *this;
        ax.trusted = true;
        workspace.frontmost = platform::RunningApplication{kHostPid, "Host", "host", false};
        monitor.failInstall = false;
        field("hello", {5, 0});
        c.setup(self);
        EXPECT_EQ(make(), nullptr);
        EXPECT_EQ(monitor.installed(), 0u);
    }
    // A field of exactly a million units is still read.
    field(std::string(1'000'000, 'a'), {3, 0});
    auto editor = make();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->snapshot()->selection, (TextRange{3, 0}));
}

TEST_F(AXLiveTextEditorTest, SnapshotReportsUtf16RangesAndPlainSpaces) {
    auto f = field("a" + kNbsp + kFamily + "\xE4\xB8\xAD", {10, 1});
    auto editor = make();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(ax.timeouts.at(f.get()), 0.2);
    auto snap = editor->snapshot();
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->text, "a " + kFamily + "\xE4\xB8\xAD");
    EXPECT_EQ(snap->selection, (TextRange{10, 1}));
    EXPECT_EQ(AXLiveTextEditor::plainSpaces("x" + kNbsp + kNbsp + "y"), "x  y");
    // A hung host answers nothing.
    f->hung = true;
    EXPECT_FALSE(editor->snapshot());
}

TEST_F(AXLiveTextEditorTest, FocusIsFoundByDescendingAtMostFourTimes) {
    // app -> window -> group -> group -> group -> field: the field is four descents below the window.
    auto window = ax.makeElement(kHostPid, "AXWindow");
    std::shared_ptr<FakeElement> chain[5];
    chain[0] = window;
    for (int i = 1; i < 4; ++i) chain[i] = ax.makeElement(kHostPid, "AXGroup", chain[i - 1]);
    chain[4] = ax.makeTextField(kHostPid, "AXTextArea", "deep", {4, 0}, chain[3]);
    for (int i = 0; i < 4; ++i) chain[i]->attributes[platform::kAXFocusedUIElement] = platform::AXElement(chain[i + 1]);
    ax.focus(window);
    EXPECT_EQ(AXLiveTextEditor::focusedElement(ax, kHostPid), platform::AXElement(chain[4]));

    // One more level and the descent stops at the element it reached.
    auto deeper = ax.makeTextField(kHostPid, "AXTextArea", "deeper", {0, 0}, chain[4]);
    chain[4]->attributes[platform::kAXRole] = std::string("AXGroup");
    chain[4]->attributes[platform::kAXFocusedUIElement] = platform::AXElement(deeper);
    EXPECT_EQ(AXLiveTextEditor::focusedElement(ax, kHostPid), platform::AXElement(chain[4]));

    // A focus that belongs to another process is not followed.
    auto foreign = ax.makeTextField(7, "AXTextField", "", {0, 0});
    window->attributes[platform::kAXFocusedUIElement] = platform::AXElement(foreign);
    EXPECT_EQ(AXLiveTextEditor::focusedElement(ax, kHostPid), platform::AXElement(window));
}

// A tree links parents and children both ways, as the focus descent above needs; the fake
// desktop must still free it when it ends, or every such test leaks under LeakSanitizer.
TEST(FakeAccessibility, FreesATreeLinkedBothWaysWhenItEnds) {
    std::weak_ptr<FakeElement> parentLeft, childLeft;
    {
        platform::FakeAccessibility desktop;
        auto parent = desktop.makeElement(kHostPid, "AXWindow");
        auto child = desktop.makeTextField(kHostPid, "AXTextField", "x", {1, 0}, parent);
        parent->attributes[platform::kAXFocusedUIElement] = platform::AXElement(child);
        parent->attributes[platform::kAXChildren] = std::vector<platform::AXElement>{platform::AXElement(child)};
        desktop.focus(child);
        parentLeft = parent;
        childLeft = child;
        // Handles the desktop gave out stay usable while it lives, whoever else lets go.
        auto up = desktop.copyAttributeValue(platform::AXElement(child), platform::kAXParent);
        parent.reset();
        ASSERT_TRUE(up);
        EXPECT_EQ(desktop.copyAttributeValue(std::get<platform::AXElement>(*up), platform::kAXRole),
                  platform::AXValue(std::string("AXWindow")));
    }
    EXPECT_TRUE(parentLeft.expired());
    EXPECT_TRUE(childLeft.expired());
}

TEST_F(AXLiveTextEditorTest, AWebAreaWithinTwentyLevelsNormalisesTrailingLineBreaks) {
    for (int levels : {19, 20}) {
        SCOPED_TRACE(levels);
        auto web = ax.makeElement(kHostPid, "AXWebArea");
        auto parent = web;
        for (int i = 1; i < levels; ++i) parent = ax.makeElement(kHostPid, "AXGroup", parent);
        field("x", {1, 0}, "AXTextArea", parent);
        auto editor = make();
        ASSERT_NE(editor, nullptr);
        // The field and 19 ancestors are looked at: a web area 19 levels up counts, 20 does not.
        EXPECT_EQ(editor->normalizesTrailingLineBreak(), levels == 19);
    }
}

TEST_F(AXLiveTextEditorTest, ReplaceTypesOverASelectionOrBackspacesToTheCaret) {
    auto f = field("hello " + kFamily + " wor", {18, 0});  // caret at the end (6 + 8 + 4 units)
    auto editor = make();
    ASSERT_NE(editor, nullptr);
    auto in = *editor->snapshot();

    // " " + family + " wor": 13 units, 6 Characters, ending at the caret.
    EXPECT_EQ(test::replaced(*editor, {5, 13}, " world", in), LiveTextWriteResult::submitted);
    EXPECT_EQ(poster.typedText(), "\xE2\x8C\xAB\xE2\x8C\xAB\xE2\x8C\xAB\xE2\x8C\xAB\xE2\x8C\xAB\xE2\x8C\xAB world");
    EXPECT_EQ(value(f), "hello world");
    EXPECT_EQ(poster.prepared.size(), 1u);
    for (const auto& e : poster.posted) EXPECT_EQ(e.userData, TerminalTypingTarget::marker);

    // A selection is typed over with no backspace.
    poster.posted.clear();
    f->attributes[platform::kAXSelectedTextRange] = AXRange{0, 5};
    in = *editor->snapshot();
    EXPECT_EQ(test::replaced(*editor, {0, 5}, "\xE4\xBD\xA0\xE5\xA5\xBD", in), LiveTextWriteResult::submitted);
    EXPECT_EQ(value(f), "\xE4\xBD\xA0\xE5\xA5\xBD world");
    EXPECT_EQ(selection(f), (AXRange{2, 0}));

    // A range that does not end at the caret, a field that differs from the caller's belief,
    // and a control character.
    in = *editor->snapshot();
    EXPECT_EQ(test::replaced(*editor, {0, 1}, "x", in), LiveTextWriteResult::rejected);
    auto stale = in;
    stale.text += "!";
    EXPECT_EQ(test::replaced(*editor, in.selection, "x", stale), LiveTextWriteResult::uncertain);
    EXPECT_EQ(test::replaced(*editor, in.selection, "a\tb", in), LiveTextWriteResult::rejected);
    EXPECT_EQ(test::replaced(*editor, in.selection, "", in), LiveTextWriteResult::submitted);
    EXPECT_EQ(value(f), "\xE4\xBD\xA0\xE5\xA5\xBD world");

    // Nothing typed over a selection: one Backspace removes it.
    poster.posted.clear();
    f->attributes[platform::kAXSelectedTextRange] = AXRange{0, 2};
    in = *editor->snapshot();
    EXPECT_EQ(test::replaced(*editor, {0, 2}, "", in), LiveTextWriteResult::submitted);
    EXPECT_EQ(poster.typedText(), "\xE2\x8C\xAB");
    EXPECT_EQ(value(f), " world");
    EXPECT_EQ(selection(f), (AXRange{0, 0}));
}

TEST_F(AXLiveTextEditorTest, ReplaceStopsWhenTheTargetLeaves) {
    field("", {0, 0});
    auto editor = make();
    ASSERT_NE(editor, nullptr);
    auto in = *editor->snapshot();
    // The host goes to the back after the second event.
    poster.onPost = [this](const platform::KeyboardEvent&) {
        if (poster.posted.size() == 2) workspace.frontmost->pid = 9;
    };
    EXPECT_EQ(test::replaced(*editor, in.selection, "abc", in), LiveTextWriteResult::uncertain);
    EXPECT_EQ(poster.typedText(), "a");
    // Gone before the first event: nothing is posted.
    poster.posted.clear();
    workspace.frontmost->pid = kHostPid;
    poster.failPosts = true;
    EXPECT_EQ(test::replaced(*editor, in.selection, "abc", in), LiveTextWriteResult::rejected);
}

TEST_F(AXLiveTextEditorTest, ALongEditGoesOutInBatchesEachShownByTheHostBeforeTheNext) {
    auto f = field("ab", {2, 0});
    auto editor = make();
    ASSERT_NE(editor, nullptr);
    poster.roomForPairs = 3;  // a keyboard with room for three pairs at a time
    test::Reported<LiveTextWriteResult> result;
    // One backspace over "b", then eight Characters: nine pairs, three batches.
    editor->replace({1, 1}, "xyz12345", *editor->snapshot(), std::nullopt, result.completion());
    EXPECT_EQ(result.get(), std::nullopt);
    EXPECT_TRUE(editor->typing());
    EXPECT_EQ(value(f), "axy");
    EXPECT_EQ(poster.prepared.size(), 1u);
    // The next batch is prepared only once the host shows the first, on a timer of the main queue.
    EXPECT_EQ(executor.nextDelay(), seconds(TypingPlan::pollInterval));
    EXPECT_EQ(test::replaced(*editor, {0, 0}, "!", LiveTextSnapshot{"axy", {3, 0}}), LiveTextWriteResult::rejected);
    executor.advanceBy(seconds(TypingPlan::pollInterval));
    EXPECT_EQ(value(f), "axyz12");
    ASSERT_EQ(poster.prepared.size(), 2u);
    EXPECT_EQ(poster.prepared[1].size(), 6u);  // the rest of the edit
    executor.advanceBy(seconds(TypingPlan::pollInterval));
    EXPECT_EQ(result.get(), LiveTextWriteResult::submitted);
    EXPECT_FALSE(editor->typing());
    EXPECT_EQ(value(f), "axyz12345");
    EXPECT_EQ(selection(f), (AXRange{9, 0}));
    EXPECT_FALSE(executor.nextDelay());

    // A tail repair is batched the same way, and checked against the text before the caret.
    poster.roomForPairs = 2;
    test::Reported<bool> repaired;
    editor->repairTail("12345", "1-2-3", repaired.completion());
    executor.advanceBy(seconds(1));
    EXPECT_EQ(repaired.get(), true);
    EXPECT_EQ(value(f), "axyz1-2-3");
    EXPECT_EQ(poster.prepared.size(), 3u + 4u);  // 4 backspaces and 4 Characters, two at a time
}

TEST_F(AXLiveTextEditorTest, ALongEditStopsWhenTheHostLagsTheUserStepsInOrTheEditorGoes) {
    const std::string text = "abcdefgh";
    struct Case {
        const char* name;
        std::function<void(AXLiveTextEditorTest&, std::unique_ptr<AXLiveTextEditor>&)> betweenBatches;
        std::optional<LiveTextWriteResult> expected;
    };
    const Case cases[] = {
        // The host never shows the first batch: the rest is not typed.
        {"host silent", [](auto& t, auto&) { t.hostEdits = false; }, LiveTextWriteResult::uncertain},
        {"user clicks", [](auto& t, auto&) { t.monitor.emit({InputEventType::leftMouseDown, 0, 0, {}, 0}); },
         LiveTextWriteResult::uncertain},
        {"another app in front", [](auto& t, auto&) { t.workspace.frontmost->pid = 9; }, LiveTextWriteResult::uncertain},
        // The editor is dropped midway: nothing more is posted and nothing reported.
        {"editor destroyed", [](auto&, auto& editor) { editor.reset(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.frontmost->pid = kHostPid;
        hostEdits = true;
        poster.posted.clear();
        poster.roomForPairs = 3;
        field("", {0, 0});
        auto editor = make();
        ASSERT_NE(editor, nullptr);
        test::Reported<LiveTextWriteResult> result;
        // The host edits as keys arrive, except that the first batch lands only after the check.
        hostEdits = false;
        editor->replace({0, 0}, text, *editor->snapshot(), std::nullopt, result.completion());
        hostEdits = true;
        c.betweenBatches(*this, editor);
        executor.advanceBy(seconds(TypingPlan::batchTimeout + 1));
        EXPECT_EQ(result.get(), c.expected);
        EXPECT_EQ(poster.typedText(), "abc");
        EXPECT_FALSE(executor.nextDelay());
    }
}

TEST_F(AXLiveTextEditorTest, TheUsersClicksAndKeysEndAutomaticEditingButTypingIsAnEdit) {
    struct Case {
        platform::InputEvent event;
        const char* intervention;  // nullptr: an edit in the target
    };
    const Case cases[] = {
        {{InputEventType::leftMouseDown, 0, 0, {}, 0}, "click"},
        {{InputEventType::rightMouseDown, 0, 0, {}, 0}, "click"},
        {keyDown(keycode::Escape, "\x1B"), "Escape"},
        {keyDown(keycode::Tab, "\t"), "Tab"},
        {keyDown(0, "a", platform::kControlFlag), "shortcut"},
        {keyDown(keycode::V, "v", platform::kCommandFlag), "shortcut"},
        {keyDown(0, "a"), nullptr},
        {keyDown(keycode::Delete), nullptr},
        {keyDown(keycode::ForwardDelete), nullptr},
        {keyDown(keycode::LeftArrow, {}, platform::kCommandFlag), nullptr},
        {keyDown(keycode::Return, "\r"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intervention ? c.intervention : "edit");
        field("abc", {3, 0});
        auto editor = make();
        ASSERT_NE(editor, nullptr);
        int edits = 0;
        editor->setOnUserEdit([&] { ++edits; });
        // The system's own events never count.
        auto own = c.event;
        own.userData = TerminalTypingTarget::marker;
        monitor.emit(own);
        EXPECT_EQ(edits, 0);
        EXPECT_FALSE(editor->userIntervened());

        monitor.emit(c.event);
        if (c.intervention) {
            EXPECT_EQ(edits, 0);
            EXPECT_FALSE(editor->snapshot());
            EXPECT_FALSE(editor->targetIsCurrent());
            EXPECT_EQ(editor->relinquishReason(), std::string("user input: ") + c.intervention);
            auto in = LiveTextSnapshot{"abc", {3, 0}};
            EXPECT_EQ(test::replaced(*editor, {3, 0}, "d", in), LiveTextWriteResult::uncertain);
        } else {
            EXPECT_EQ(edits, 1);
            EXPECT_TRUE(editor->snapshot());
        }
    }
    // Without an edit callback, typing ends automatic editing too.
    field("abc", {3, 0});
    auto editor = make();
    monitor.emit(keyDown(0, "a"));
    EXPECT_EQ(editor->relinquishReason(), std::string("user input: key 0"));
    editor.reset();
    EXPECT_EQ(monitor.installed(), 0u);

    // The user's edit may end the session, and the editor with it, from the callback.
    field("abc", {3, 0});
    editor = make();
    ASSERT_NE(editor, nullptr);
    int edits = 0;
    editor->setOnUserEdit([&] {
        editor.reset();
        ++edits;
    });
    monitor.emit(keyDown(0, "a"));
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(monitor.installed(), 0u);
}

TEST_F(AXLiveTextEditorTest, TargetFollowsFocusIntoContainersButNotOtherFields) {
    auto window = ax.makeElement(kHostPid, "AXWindow");
    auto web = ax.makeElement(kHostPid, "AXWebArea", window);
    auto f = field("abc", {3, 0}, "AXTextArea", web);
    auto editor = make();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->normalizesTrailingLineBreak());
    for (const auto& container : {web, window}) {
        ax.focus(container);
        EXPECT_TRUE(editor->targetIsCurrent());
        EXPECT_FALSE(editor->snapshot());  // reading needs the field itself
    }
    ax.focus(ax.makeTextField(kHostPid, "AXTextField", "", {0, 0}));
    EXPECT_FALSE(editor->targetIsCurrent());
    EXPECT_EQ(editor->relinquishReason(), std::string("focused field changed"));
    ax.focus(f);
    EXPECT_TRUE(editor->targetIsCurrent());
    workspace.frontmost->pid = 9;
    EXPECT_FALSE(editor->targetIsCurrent());
    EXPECT_EQ(editor->relinquishReason(), std::string("another app came to the front"));
}

TEST_F(AXLiveTextEditorTest, RepairTailRewritesOnlyWhatDiffers) {
    auto f = field("I said helo wrld", {16, 0});
    auto editor = make();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(AXLiveTextEditor::textBeforeCaret(ax, kHostPid), "I said helo wrld");
    EXPECT_EQ(test::repaired(*editor, "helo wrld", "hello world"), true);
    EXPECT_EQ(value(f), "I said hello world");
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += "\xE2\x8C\xAB";
    EXPECT_EQ(poster.typedText(), expected + "lo world");
    // Text that is not ours, an empty tail, and another application in front.
    EXPECT_EQ(test::repaired(*editor, "xyz", "abc"), false);
    EXPECT_EQ(test::repaired(*editor, "", "abc"), false);
    workspace.frontmost->pid = 9;
    EXPECT_EQ(test::repaired(*editor, "world", "World"), false);
}

TEST_F(AXLiveTextEditorTest, TextBeforeCaretNeedsACollapsedCaretInAPlainField) {
    field("ab" + kNbsp + "cd", {3, 0});
    EXPECT_EQ(AXLiveTextEditor::textBeforeCaret(ax, kHostPid), "ab ");
    field("abcd", {1, 2});
    EXPECT_FALSE(AXLiveTextEditor::textBeforeCaret(ax, kHostPid));
    field("abcd", {5, 0});
    EXPECT_FALSE(AXLiveTextEditor::textBeforeCaret(ax, kHostPid));
    field("secret", {6, 0})->attributes[platform::kAXSubrole] = std::string("AXSecureTextField");
    EXPECT_FALSE(AXLiveTextEditor::textBeforeCaret(ax, kHostPid));
}

}  // namespace
}  // namespace murmurly
