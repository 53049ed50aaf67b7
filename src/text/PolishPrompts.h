#pragma once
// The rewrite's instructions, one text file each under src/text/prompts/, compiled in at build
// time (cmake/EmbedText.cmake).

#include <string_view>

namespace murmurly::prompts {

extern const std::string_view kPolishLight;   // prompts/polish-light.txt
extern const std::string_view kPolishStrong;  // prompts/polish-strong.txt
extern const std::string_view kSTE;           // prompts/ste.txt
extern const std::string_view kWordSuggestions;  // prompts/word-suggestions.txt

}  // namespace murmurly::prompts
