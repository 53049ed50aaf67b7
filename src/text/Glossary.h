#pragma once
// The vocabulary and the replacement rules turned into the lists other parts consume: recognition
// hints for the speech engines and the phantom check, the rewrite's dictionary, and the decision
// whether a hand correction is a dictionary word.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/ReplacementStore.h"
#include "text/VocabularyStore.h"

namespace murmurly::Glossary {

inline constexpr std::size_t limit = 200;

// Dictionary words first (newest first), then the targets of typed rules and of learned ones (most
// used first), without repeats ignoring case, at most `limit`. Refreshes the vocabulary first.
std::vector<std::string> terms();
std::vector<std::string> terms(ReplacementStore& rules, VocabularyStore& vocabulary);
std::vector<std::string> terms(const std::vector<ReplacementRule>& rules, const std::vector<DictionaryWord>& words);

// Every dictionary word, newest first, re-read from the file.
std::vector<std::string> dictionaryWords();
std::vector<std::string> dictionaryWords(VocabularyStore& vocabulary);

// The corrected text as a dictionary term, or none: a term carries Latin letters and no Chinese,
// and a change of capitals alone only counts for words that are not ordinary ones ("iOS", "GitHub").
std::optional<std::string> dictionaryTerm(std::string_view from, std::string_view to,
                                          const std::function<bool(std::string_view)>& isKnownWord);

}  // namespace murmurly::Glossary
