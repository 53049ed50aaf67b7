#include "text/Glossary.h"

#include <algorithm>
#include <unordered_set>

#include "base/Unicode.h"

namespace murmurly::Glossary {

namespace {

bool hasAsciiLetter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool hasLineBreak(std::string_view text) {
    for (char32_t c : unicode::toScalars(text)) {
        if (unicode::isNewline(c)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> terms(const std::vector<ReplacementRule>& rules, const std::vector<DictionaryWord>& words) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> result;
    for (const auto& word : words) {
        if (result.size() >= limit) return result;
        auto text = VocabularyStore::normalized(word.text);
        if (!text) continue;
        if (seen.insert(unicode::toLower(*text)).second) result.push_back(std::move(*text));
    }

    std::vector<const ReplacementRule*> ordered;
    ordered.reserve(rules.size());
    for (const auto& r : rules) ordered.push_back(&r);
    std::stable_sort(ordered.begin(), ordered.end(), [](const ReplacementRule* a, const ReplacementRule* b) {
        if (a->learned != b->learned) return !a->learned;  // typed rules first
        return a->hits > b->hits;
    });
    for (const ReplacementRule* rule : ordered) {
        if (result.size() >= limit) break;
        std::string to = unicode::trimWhitespaceAndNewlines(rule->to);
        if (!hasAsciiLetter(to)) continue;
        if (to.find_first_of("<>") != std::string::npos || hasLineBreak(to)) continue;
        if (seen.insert(unicode::toLower(to)).second) result.push_back(std::move(to));
    }
    return result;
}

std::vector<std::string> terms(ReplacementStore& rules, VocabularyStore& vocabulary) {
    (void)vocabulary.reload();  // an unreadable file keeps the list in memory
    return terms(rules.rules(), vocabulary.words());
}

std::vector<std::string> terms() { return terms(ReplacementStore::shared(), VocabularyStore::shared()); }

std::vector<std::string> dictionaryWords(VocabularyStore& vocabulary) {
    (void)vocabulary.reload();
    std::vector<std::string> out;
    for (const auto& w : vocabulary.words()) out.push_back(w.text);
    return out;
}

std::vector<std::string> dictionaryWords() { return dictionaryWords(VocabularyStore::shared()); }

std::optional<std::string> dictionaryTerm(std::string_view from, std::string_view to,
                                          const std::function<bool(std::string_view)>& isKnownWord) {
    auto normalized = VocabularyStore::normalized(to);
    if (!normalized) return std::nullopt;
    const std::string& t = *normalized;
    if (!hasAsciiLetter(t)) return std::nullopt;
    const std::u32string scalars = unicode::toScalars(t);
    if (std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return unicode::isIdeographic(c); })) {
        return std::nullopt;
    }
    const std::string f = unicode::toLower(unicode::trimWhitespaceAndNewlines(from));
    if (f != unicode::toLower(t)) return t;  // letters changed, not only their case

    // Only the capitals changed: a term when its inner capitals or digits make it one.
    const std::vector<std::string> characters = unicode::characters(t);
    auto first = [](const std::string& c) { return unicode::toScalars(c).front(); };
    for (std::size_t k = 1; k < characters.size(); ++k) {
        const char32_t c = first(characters[k]);
        if (unicode::isUppercase(c) || unicode::isDigit(c)) return t;
    }
    if (!characters.empty() && unicode::isDigit(first(characters[0]))) return t;
    if (isKnownWord && isKnownWord(t)) return std::nullopt;
    return t;
}

}  // namespace murmurly::Glossary
