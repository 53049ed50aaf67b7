#pragma once
// Text as it may be typed into a terminal.

#include <string>
#include <string_view>

namespace murmurly {

struct TerminalLiveDictation {
    // Tab, line breaks and paragraph separators become one space each; other control characters
    // are dropped. Typed dictation never presses Return in a terminal.
    static std::string safeText(std::string_view text);
};

}  // namespace murmurly
