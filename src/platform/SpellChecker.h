#pragma once

#include <string>

namespace murmurly::platform {

// The desktop's spell checker, asked about one word at a time.
class SpellChecker {
public:
    virtual ~SpellChecker() = default;
    // True when `word` is misspelled in `language` (an ISO 639 code such as "en"). A checker that
    // has no dictionary for the language, or cannot answer at all, reports no misspelling.
    virtual bool hasMisspelling(const std::string& word, const std::string& language) = 0;
};

}  // namespace murmurly::platform
