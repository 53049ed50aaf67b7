#include "delivery/TerminalTypingTarget.h"

#include "base/Unicode.h"
#include "delivery/TerminalLiveDictation.h"

namespace murmurly {

using platform::InputEvent;
using platform::InputEventType;
using platform::KeyboardEvent;
using platform::KeyEventPair;
namespace keycode = platform::keycode;

namespace {

bool isControlScalar(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

KeyEventPair makePair(std::uint16_t keyCode, std::string characters) {
    KeyboardEvent down{keyCode, true, 0, std::move(characters), TerminalTypingTarget::marker};
    KeyboardEvent up = down;
    up.keyDown = false;
    return {std::move(down), std::move(up)};
}

bool isCommandOrControl(const InputEvent& e) {
    return (e.flags & (platform::kCommandFlag | platform::kControlFlag)) != 0;
}

}  // namespace

std::optional<TerminalTypingTarget::Pairs> TerminalTypingTarget::textEvents(platform::KeystrokePoster& poster,
                                                                            std::string_view text,
                                                                            bool allowNewlines) {
    if (allowNewlines) {
        for (char32_t c : unicode::toScalars(text)) {
            if (isControlScalar(c) && c != U'\n') return std::nullopt;
        }
    } else if (TerminalLiveDictation::safeText(text) != text) {
        return std::nullopt;
    }
    if (!poster.canCreateEvents()) return std::nullopt;
    Pairs pairs;
    for (auto& character : unicode::characters(text)) pairs.push_back(makePair(keycode::A, std::move(character)));
    return pairs;
}

std::optional<TerminalTypingTarget::Pairs> TerminalTypingTarget::deleteEvents(platform::KeystrokePoster& poster,
                                                                              int count) {
    if (count < 0) return std::nullopt;
    if (!poster.canCreateEvents()) return std::nullopt;
    return Pairs(static_cast<std::size_t>(count), makePair(keycode::Delete, {}));
}

bool TerminalTypingTarget::isManualTextEdit(const InputEvent& event) {
    if (event.type != InputEventType::keyDown || isCommandOrControl(event)) return false;
    switch (event.keyCode) {
        case keycode::Delete:
        case keycode::ForwardDelete:
            return true;
        case keycode::Return:
        case keycode::Tab:
        case keycode::Escape:
        case keycode::KeypadEnter:
            return false;
        default:
            break;
    }
    if (event.characters.empty()) return false;
    for (char32_t c : unicode::toScalars(event.characters)) {
        if (isControlScalar(c) || (c >= 0xF700 && c <= 0xF8FF)) return false;
    }
    return true;
}

bool TerminalTypingTarget::continuesAtCaret(const InputEvent& event, bool terminal) {
    if (event.type != InputEventType::keyDown || (event.flags & platform::kControlFlag) != 0) return false;
    switch (event.keyCode) {
        case keycode::LeftArrow:
        case keycode::RightArrow:
        case keycode::Home:
        case keycode::End:
            return true;
        case keycode::DownArrow:
        case keycode::UpArrow:
        case keycode::PageUp:
        case keycode::PageDown:
        case keycode::Return:
        case keycode::KeypadEnter:
            return !terminal;
        default:
            return false;
    }
}

std::string TerminalTypingTarget::describe(const InputEvent& event) {
    switch (event.type) {
        case InputEventType::leftMouseDown:
        case InputEventType::rightMouseDown:
        case InputEventType::otherMouseDown:
            return "click";
        case InputEventType::scrollWheel:
            return "scroll";
        case InputEventType::keyDown:
            break;
        default:
            return "input";
    }
    if (isCommandOrControl(event)) return "shortcut";
    switch (event.keyCode) {
        case keycode::Return:
        case keycode::KeypadEnter:
            return "Return";
        case keycode::Tab:
            return "Tab";
        case keycode::Escape:
            return "Escape";
        case keycode::LeftArrow:
        case keycode::RightArrow:
        case keycode::DownArrow:
        case keycode::UpArrow:
        case keycode::Home:
        case keycode::PageUp:
        case keycode::End:
        case keycode::PageDown:
            return "navigation key";
        default:
            return "key " + std::to_string(event.keyCode);
    }
}

}  // namespace murmurly
