#include <gtest/gtest.h>

#include "delivery/TerminalLiveDictation.h"
#include "delivery/TerminalTypingTarget.h"
#include "platform/fake/FakeAccessibility.h"
#include "DeliveryTestDesktop.h"

namespace murmurly {
namespace {

using platform::InputEvent;
using platform::InputEventType;
using test::keyDown;
namespace keycode = platform::keycode;

TEST(TerminalTypingTarget, MarkerSpellsMurmlive) {
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((TerminalTypingTarget::marker >> shift) & 0xFF));
    EXPECT_EQ(bytes, "MURMLIVE");
}

TEST(TerminalTypingTarget, TextEventsTypeEachCharacterAsItselfWithTheMarker) {
    platform::FakeKeystrokePoster poster;
    // An emoji family (one Character of seven scalars), CJK and a combining accent.
    const std::string text = "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE4\xB8\xAD" "e\xCC\x81\n";
    auto pairs = TerminalTypingTarget::textEvents(poster, text, true);
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 5u);
    std::string joined;
    for (const auto& p : *pairs) {
        EXPECT_EQ(p.down.keyCode, keycode::A);
        EXPECT_TRUE(p.down.keyDown);
        EXPECT_FALSE(p.up.keyDown);
        EXPECT_EQ(p.down.flags, 0u);
        EXPECT_EQ(p.down.userData, TerminalTypingTarget::marker);
        EXPECT_EQ(p.up.userData, TerminalTypingTarget::marker);
        EXPECT_EQ(p.down.characters, p.up.characters);
        joined += p.down.characters;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ((*pairs)[2].down.characters, "\xE4\xB8\xAD");
    EXPECT_TRUE(TerminalTypingTarget::textEvents(poster, "", true)->empty());
}

TEST(TerminalTypingTarget, TextEventsRefuseControlCharactersAndAMissingSource) {
    platform::FakeKeystrokePoster poster;
    EXPECT_FALSE(TerminalTypingTarget::textEvents(poster, "a\tb", true));
    EXPECT_FALSE(TerminalTypingTarget::textEvents(poster, "a\rb", true));
    EXPECT_FALSE(TerminalTypingTarget::textEvents(poster, "a\xC2\x85", true));  // U+0085
    EXPECT_FALSE(TerminalTypingTarget::textEvents(poster, "a\x7F", true));
    EXPECT_TRUE(TerminalTypingTarget::textEvents(poster, "a\nb", true));
    // Without newlines, whatever safeText would change is refused.
    EXPECT_FALSE(TerminalTypingTarget::textEvents(poster, "a\nb", false));
    EXPECT_FALSE(TerminalTypingTarget::textEvents(poster, "a\xE2\x80\xA8", false));  // U+2028
    EXPECT_TRUE(TerminalTypingTarget::textEvents(poster, "plain text", false));
    poster.available = false;
    EXPECT_FALSE(TerminalTypingTarget::textEvents(poster, "x", true));
    EXPECT_FALSE(TerminalTypingTarget::deleteEvents(poster, 1));
}

TEST(TerminalTypingTarget, DeleteEvents) {
    platform::FakeKeystrokePoster poster;
    EXPECT_TRUE(TerminalTypingTarget::deleteEvents(poster, 0)->empty());
    EXPECT_FALSE(TerminalTypingTarget::deleteEvents(poster, -1));
    auto pairs = TerminalTypingTarget::deleteEvents(poster, 3);
    ASSERT_EQ(pairs->size(), 3u);
    for (const auto& p : *pairs) {
        EXPECT_EQ(p.down.keyCode, keycode::Delete);
        EXPECT_EQ(p.down.flags, 0u);
        EXPECT_EQ(p.up.userData, TerminalTypingTarget::marker);
    }
}

TEST(TerminalTypingTarget, ClassifiesTheUsersInput) {
    const auto cmd = platform::kCommandFlag;
    const auto ctrl = platform::kControlFlag;
    struct Case {
        InputEvent event;
        bool manualEdit;
        bool continues;          // not in a terminal
        bool continuesTerminal;
        const char* description;
    };
    const Case cases[] = {
        {keyDown(0, "a"), true, false, false, "key 0"},
        {keyDown(8, "\xE4\xB8\xAD"), true, false, false, "key 8"},
        {keyDown(keycode::Delete), true, false, false, "key 51"},
        {keyDown(keycode::ForwardDelete, "\xEF\x9C\xA8"), true, false, false, "key 117"},
        {keyDown(keycode::Return, "\r"), false, true, false, "Return"},
        {keyDown(keycode::KeypadEnter, "\x03"), false, true, false, "Return"},
        {keyDown(keycode::Tab, "\t"), false, false, false, "Tab"},
        {keyDown(keycode::Escape, "\x1B"), false, false, false, "Escape"},
        {keyDown(keycode::LeftArrow, "\xEF\x9C\x82"), false, true, true, "navigation key"},
        {keyDown(keycode::End), false, true, true, "navigation key"},
        {keyDown(keycode::UpArrow), false, true, false, "navigation key"},
        {keyDown(keycode::PageDown), false, true, false, "navigation key"},
        {keyDown(96, "\xEF\x9C\x88"), false, false, false, "key 96"},  // F5: a function-key character
        {keyDown(keycode::V, "v", cmd), false, false, false, "shortcut"},
        {keyDown(keycode::LeftArrow, {}, cmd), false, true, true, "shortcut"},
        {keyDown(keycode::LeftArrow, {}, ctrl), false, false, false, "shortcut"},
        {keyDown(0, "a", ctrl), false, false, false, "shortcut"},
        {{InputEventType::keyUp, 0, 0, "a", 0}, false, false, false, "input"},
        {{InputEventType::leftMouseDown, 0, 0, {}, 0}, false, false, false, "click"},
        {{InputEventType::otherMouseDown, 0, 0, {}, 0}, false, false, false, "click"},
        {{InputEventType::scrollWheel, 0, 0, {}, 0}, false, false, false, "scroll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description + std::string(" code ") + std::to_string(c.event.keyCode));
        EXPECT_EQ(TerminalTypingTarget::isManualTextEdit(c.event), c.manualEdit);
        EXPECT_EQ(TerminalTypingTarget::continuesAtCaret(c.event, false), c.continues);
        EXPECT_EQ(TerminalTypingTarget::continuesAtCaret(c.event, true), c.continuesTerminal);
        EXPECT_EQ(TerminalTypingTarget::describe(c.event), c.description);
    }
}

TEST(TerminalLiveDictation, SafeTextFlattensLineBreaksAndDropsControls) {
    EXPECT_EQ(TerminalLiveDictation::safeText("a\tb\nc\r\nd\xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9g"), "a b c  d e f g");
    EXPECT_EQ(TerminalLiveDictation::safeText(std::string("x\x1B[1my\x7F\x00z", 9)), "x[1myz");
    EXPECT_EQ(TerminalLiveDictation::safeText("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"), "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace murmurly
