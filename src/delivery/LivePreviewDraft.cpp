#include "delivery/LivePreviewDraft.h"

#include "base/Unicode.h"

namespace murmurly {

namespace {

// Each CJK ideograph is a word of its own; an apostrophe belongs to its word ("don't").
bool isWordCharacter(const std::string& character) {
    if (character == "'") return true;
    for (char32_t c : unicode::toScalars(character)) {
        if (!unicode::isAlphanumeric(c) || (c >= 0x3400 && c <= 0x9FFF)) return false;
    }
    return true;
}

bool isSpace(const std::string& character) {
    for (char32_t c : unicode::toScalars(character)) {
        if (!unicode::isWhitespaceOrNewline(c)) return false;
    }
    return true;
}

}  // namespace

std::string LivePreviewDraft::text() const {
    std::string t = tail();
    const auto scalars = unicode::toScalars(prefix);
    if (!scalars.empty() && unicode::isWhitespaceOrNewline(scalars.back())) {
        std::size_t at = 0;
        while (at < t.size()) {
            std::size_t next = at;
            if (!unicode::isWhitespace(unicode::nextScalar(t, next))) break;
            at = next;
        }
        t = t.substr(at);
    }
    return prefix + t;
}

bool LivePreviewDraft::remove(Deletion kind) {
    auto characters = unicode::characters(text());
    if (characters.empty()) return false;
    switch (kind) {
        case Deletion::character:
            characters.pop_back();
            break;
        case Deletion::all:
            characters.clear();
            break;
        case Deletion::word:
            while (!characters.empty() && isSpace(characters.back())) characters.pop_back();
            if (!characters.empty() && !isWordCharacter(characters.back())) {
                characters.pop_back();
            } else {
                while (!characters.empty() && isWordCharacter(characters.back())) characters.pop_back();
            }
            break;
    }
    prefix.clear();
    for (const auto& c : characters) prefix += c;
    // Only speech that starts after what the preview already showed is appended from now on.
    const auto latest = speech.maximumTokenStartMilliseconds();
    speech.beginAfterEdit(latest ? (*latest + 1) / 1000.0 : 0);
    return true;
}

}  // namespace murmurly
