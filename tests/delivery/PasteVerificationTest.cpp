#include <gtest/gtest.h>

#include "delivery/ClipboardTextWriter.h"
#include "delivery/LiveDictation.h"
#include "delivery/PasteVerification.h"
#include "delivery/TerminalTypingTarget.h"
#include "platform/Accessibility.h"
#include "platform/fake/FakeAccessibility.h"

namespace murmurly {
namespace {

using Result = PasteVerification::Result;

// An editor whose readings the test sets directly.
class ScriptedEditor : public LiveTextEditor {
public:
    std::optional<LiveTextSnapshot> snapshot() override { return reading; }
    void replace(TextRange, const std::string&, const LiveTextSnapshot&, std::optional<TextRange>,
                 Completion<LiveTextWriteResult> done) override {
        done(LiveTextWriteResult::rejected);
    }
    bool targetIsCurrent() override { return current; }
    bool normalizesTrailingLineBreak() const override { return normalizes; }

    std::optional<LiveTextSnapshot> reading;
    bool current = true;
    bool normalizes = false;
};

class PasteVerificationTest : public ::testing::Test {
protected:
    std::unique_ptr<PasteVerification> make(const std::string& pasted) {
        return PasteVerification::create(editor, pasted, [this] { return clock; });
    }
    std::shared_ptr<ScriptedEditor> editor = std::make_shared<ScriptedEditor>();
    double clock = 100;
};

TEST_F(PasteVerificationTest, PredictsTheFieldAfterThePasteInUtf16Units) {
    // "😀 hello" with "hello" selected; the paste replaces it.
    editor->reading = LiveTextSnapshot{"\xF0\x9F\x98\x80 hello!", {3, 5}};
    auto v = make("\xE4\xB8\x96\xE7\x95\x8C");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->after(), (LiveTextSnapshot{"\xF0\x9F\x98\x80 \xE4\xB8\x96\xE7\x95\x8C!", {5, 0}}));
    EXPECT_EQ(v->deadline(), 103.0);

    // The field reads no-break spaces as plain ones, pasted ones included.
    editor->reading = LiveTextSnapshot{"", {0, 0}};
    v = make("100\xC2\xA0km");
    ASSERT_NE(v, nullptr);
    editor->reading = LiveTextSnapshot{"100 km", {6, 0}};
    EXPECT_EQ(v->poll(), Result::confirmed());
}

TEST_F(PasteVerificationTest, RefusesUnusableSelections) {
    for (TextRange bad : {TextRange{platform::kAXNotFound, 0}, TextRange{-1, 0}, TextRange{0, -1}, TextRange{4, 0},
                          TextRange{1, 3}}) {
        editor->reading = LiveTextSnapshot{"abc", bad};
        EXPECT_EQ(make("x"), nullptr);
    }
    editor->reading.reset();
    EXPECT_EQ(make("x"), nullptr);
}

TEST_F(PasteVerificationTest, ClassifiesReadings) {
    const LiveTextSnapshot before{"ab", {2, 0}};
    const LiveTextSnapshot after{"abcd", {4, 0}};
    struct Case {
        const char* name;
        std::optional<LiveTextSnapshot> reading;
        bool current;
        bool normalizes;
        double elapsed;
        Result expected;
    };
    const Case cases[] = {
        {"landed", after, true, false, 0.1, Result::confirmed()},
        {"nothing yet", before, true, false, 0.1, Result::waiting()},
        {"unreadable for now", std::nullopt, true, false, 0.1, Result::waiting()},
        {"text landed, caret elsewhere", LiveTextSnapshot{"abcd", {0, 0}}, true, false, 2.9, Result::waiting()},
        {"text landed, caret never right", LiveTextSnapshot{"abcd", {0, 0}}, true, false, 3.0,
         Result::unverified("host did not confirm paste")},
        {"nothing ever", before, true, false, 3.5, Result::unverified("host did not confirm paste")},
        {"host changed text", LiveTextSnapshot{"abXcd", {5, 0}}, true, false, 0.1,
         Result::unverified("host changed text; insertion cannot be confirmed")},
        {"target changed", after, false, false, 0.1, Result::unverified("target or user input changed")},
        {"trailing line break in a web area", LiveTextSnapshot{"abcd\n", {4, 0}}, true, true, 0.1, Result::confirmed()},
        {"trailing line break elsewhere", LiveTextSnapshot{"abcd\n", {4, 0}}, true, false, 0.1,
         Result::unverified("host changed text; insertion cannot be confirmed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock = 100;
        editor->reading = before;
        editor->current = true;
        auto v = make("cd");
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->canDispatch());
        editor->reading = c.reading;
        editor->current = c.current;
        editor->normalizes = c.normalizes;
        clock = 100 + c.elapsed;
        EXPECT_EQ(v->poll(), c.expected);
    }
}

TEST_F(PasteVerificationTest, CanDispatchOnlyWhileTheFieldIsUnchanged) {
    editor->reading = LiveTextSnapshot{"ab", {2, 0}};
    auto v = make("cd");
    editor->reading = LiveTextSnapshot{"ab", {1, 0}};
    EXPECT_FALSE(v->canDispatch());
    editor->reading = LiveTextSnapshot{"ab", {2, 0}};
    editor->current = false;
    EXPECT_FALSE(v->canDispatch());
}

TEST(LiveDictation, SameEditWithTrailingLineBreak) {
    EXPECT_TRUE(LiveDictation::sameEditWithTrailingLineBreak({"ab\n", {2, 0}}, {"ab", {2, 0}}));
    EXPECT_TRUE(LiveDictation::sameEditWithTrailingLineBreak({"ab", {2, 0}}, {"ab\n", {2, 0}}));
    EXPECT_FALSE(LiveDictation::sameEditWithTrailingLineBreak({"ab", {2, 0}}, {"ab\n", {3, 0}}));
    EXPECT_FALSE(LiveDictation::sameEditWithTrailingLineBreak({"ab", {3, 0}}, {"ab\n", {3, 0}}));
    EXPECT_FALSE(LiveDictation::sameEditWithTrailingLineBreak({"ab", {2, 0}}, {"ab\n\n", {2, 0}}));
}

// --- the clipboard writer ---------------------------------------------------------------------

const platform::ClipboardItem kUserItem{{{"text/plain", "user text"}, {"application/x-custom", std::string("\0\1\2", 3)}}};

TEST(ClipboardTextWriter, RestoresTheUsersContentsOnlyWhenAcknowledgedAndStillOwned) {
    platform::FakeClipboard clipboard;
    clipboard.contents = {kUserItem};
    {
        ClipboardTextWriter writer(clipboard);
        writer.stage("first");
        writer.stage("second");  // keeps the user's contents, not "first"
        EXPECT_EQ(clipboard.string(), "second");
        EXPECT_EQ(writer.saved(), std::vector<platform::ClipboardItem>{kUserItem});
        writer.restoreIfAcknowledged();  // not acknowledged: nothing happens
        EXPECT_EQ(clipboard.string(), "second");
        writer.acknowledge();
    }  // destruction restores
    EXPECT_EQ(clipboard.contents, std::vector<platform::ClipboardItem>{kUserItem});

    // Someone else wrote meanwhile: their contents stay.
    ClipboardTextWriter writer(clipboard);
    writer.stage("mine");
    clipboard.userCopies("theirs");
    writer.abandonBeforeDispatch();
    EXPECT_EQ(clipboard.string(), "theirs");
}

TEST(ClipboardTextWriter, AnEmptyClipboardIsRestoredEmpty) {
    platform::FakeClipboard clipboard;
    ClipboardTextWriter writer(clipboard);
    writer.stage("text");
    writer.abandonBeforeDispatch();
    EXPECT_TRUE(clipboard.contents.empty());
    EXPECT_FALSE(writer.ownedCount());
}

TEST(ClipboardTextWriter, PasteEventsAreTheMarkedCommandV) {
    platform::FakeKeystrokePoster poster;
    auto events = ClipboardTextWriter::pasteEvents(poster);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->down.keyCode, platform::keycode::V);
    EXPECT_TRUE(events->down.keyDown);
    EXPECT_FALSE(events->up.keyDown);
    for (const auto* e : {&events->down, &events->up}) {
        EXPECT_EQ(e->flags, platform::kCommandFlag);
        EXPECT_EQ(e->userData, TerminalTypingTarget::marker);
    }
    poster.available = false;
    EXPECT_FALSE(ClipboardTextWriter::pasteEvents(poster));
}

}  // namespace
}  // namespace murmurly
