#pragma once
// Keystroke synthesis shared by every way the system types into another application (paste,
// accessibility editing, terminal typing), and the classification of the user's own key and
// mouse events against the system's synthetic ones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KeyEvents.h"

namespace murmurly {

class TerminalTypingTarget {
public:
    using Pairs = std::vector<platform::KeyEventPair>;

    // Every event the system posts carries this value; monitors ignore events that carry it.
    static constexpr std::int64_t marker = platform::kSyntheticEventMarker;

    // One key-down/key-up pair per Character of `text`, each typing that Character. Refused when
    // the text holds control characters (other than "\n" when `allowNewlines`; with
    // `allowNewlines` false, whatever safeText would change) or no event source can be made.
    static std::optional<Pairs> textEvents(platform::KeystrokePoster& poster, std::string_view text,
                                           bool allowNewlines);
    // `count` Backspace pairs; refused for a negative count.
    static std::optional<Pairs> deleteEvents(platform::KeystrokePoster& poster, int count);

    // Plain typing or deletion by the user.
    static bool isManualTextEdit(const platform::InputEvent& event);
    // A key that moves the caret without leaving the field.
    static bool continuesAtCaret(const platform::InputEvent& event, bool terminal);
    // A short name of the event for the log ("click", "shortcut", "key 0", ...).
    static std::string describe(const platform::InputEvent& event);
};

}  // namespace murmurly
