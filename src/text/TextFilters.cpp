#include "text/TextFilters.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "base/Regex.h"
#include "base/Unicode.h"
#include "settings/Config.h"

namespace murmurly::TextFilters {

namespace {

using RegexPtr = std::shared_ptr<const Regex>;

// Each step's pattern is compiled once per process (function-local statics below); a pattern
// that fails to compile leaves its step's text unchanged.
std::string replace(const RegexPtr& re, std::string_view text, std::string_view templ) {
    return re->replaceAll(text, templ);
}

char32_t firstScalar(std::string_view character) {
    std::size_t offset = 0;
    return unicode::nextScalar(character, offset);
}

bool isLetterCharacter(std::string_view c) { return unicode::isLetter(firstScalar(c)); }
bool isSpaceCharacter(std::string_view c) { return unicode::isWhitespaceOrNewline(firstScalar(c)); }
bool isTerminator(std::string_view c) { return c == "." || c == "!" || c == "?"; }

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The ASCII punctuation that takes its full-width form after a Chinese character. The full stop
// stays ASCII: "3.5元" is a number, not a sentence end.
constexpr std::array<std::pair<char, const char*>, 5> kFullWidth = {{
    {',', "\xEF\xBC\x8C"},  // ，
    {'?', "\xEF\xBC\x9F"},  // ？
    {'!', "\xEF\xBC\x81"},  // ！
    {';', "\xEF\xBC\x9B"},  // ；
    {':', "\xEF\xBC\x9A"},  // ：
}};

const char* fullWidthOf(std::string_view character) {
    if (character.size() != 1) return nullptr;
    for (const auto& [ascii, wide] : kFullWidth) {
        if (character[0] == ascii) return wide;
    }
    return nullptr;
}


// --- the chain works on UTF-16: one conversion in, one out -------------------------------

using U16 = std::u16string;

bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }
bool isAsciiLetter(char16_t u) { return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'); }
bool isAsciiWordChar(char16_t u) {
    return isAsciiLetter(u) || (u >= u'0' && u <= u'9') || u == u'_';
}
// A superset of what the patterns' \s matches.
bool isSpaceUnit(char16_t u) { return !isSurrogate(u) && unicode::isWhitespaceOrNewline(u); }
// A superset of [\p{L}'] and of the letters of [\p{L}&&[^\p{Han}]]: astral characters and
// combining marks are let in, since a superset only costs a few needless tries.
bool isWordUnit(char16_t u) {
    return u == u'\'' || isSurrogate(u) || unicode::isLetter(u) || unicode::isMark(u);
}

bool contains(const U16& text, std::u16string_view needle) { return text.find(needle) != U16::npos; }

U16 replaceAll(const RegexPtr& re, const U16& text, std::u16string_view templ) {
    return re->replaceAllUtf16(text, templ);
}

// Positions inside the word run [runStart, runEnd) where a pattern beginning with \b could start:
// the run's start and any position not strictly between two ASCII word characters.
void addWordStarts(const U16& text, std::size_t runStart, std::size_t runEnd, std::vector<std::size_t>& starts) {
    for (std::size_t p = runStart; p < runEnd; ++p) {
        if (p > runStart && isAsciiWordChar(text[p - 1]) && isAsciiWordChar(text[p])) continue;
        if (p > runStart && text[p] >= 0xDC00 && text[p] <= 0xDFFF) continue;  // inside a pair
        starts.push_back(p);
    }
}

std::size_t wordRunStart(const U16& text, std::size_t end) {
    std::size_t p = end;
    while (p > 0 && isWordUnit(text[p - 1])) --p;
    return p;
}

// Step 2 can only match in the word right before a hyphen.
std::vector<std::size_t> startsBeforeHyphens(const U16& text) {
    std::vector<std::size_t> starts;
    for (std::size_t h = text.find(u'-'); h != U16::npos; h = text.find(u'-', h + 1)) {
        addWordStarts(text, wordRunStart(text, h), h, starts);
    }
    return starts;
}

// Step 5 can only match in a word followed (after optional spaces) by a comma.
std::vector<std::size_t> startsBeforeCommas(const U16& text) {
    std::vector<std::size_t> starts;
    for (std::size_t c = text.find(u','); c != U16::npos; c = text.find(u',', c + 1)) {
        std::size_t end = c;
        while (end > 0 && isSpaceUnit(text[end - 1])) --end;
        const std::size_t from = std::max(wordRunStart(text, end), starts.empty() ? 0 : starts.back() + 1);
        addWordStarts(text, from, end, starts);
    }
    return starts;
}

// Step 6 can only match in a word followed by spaces and then by the same word; an ASCII letter
// that differs (ignoring case) from the next word's first letter rules a position out. Anything
// beyond ASCII is kept, since full case folding may equate it with other letters.
std::vector<std::size_t> startsOfPossibleRepeats(const U16& text) {
    std::vector<std::size_t> starts;
    std::size_t p = 0;
    const std::size_t n = text.size();
    while (p < n) {
        if (!isWordUnit(text[p])) {
            ++p;
            continue;
        }
        std::size_t end = p;
        while (end < n && isWordUnit(text[end])) ++end;
        std::size_t next = end;
        while (next < n && isSpaceUnit(text[next])) ++next;
        if (next > end && next < n) {
            const char16_t following = text[next];
            std::vector<std::size_t> run;
            addWordStarts(text, p, end, run);
            for (std::size_t start : run) {
                const char16_t first = text[start];
                if (isAsciiLetter(first) && isAsciiLetter(following) && (first | 0x20) != (following | 0x20)) continue;
                starts.push_back(start);
            }
        }
        p = end;
    }
    return starts;
}

// Step 1 matches one Chinese character (one or two units) before a hyphen.
std::vector<std::size_t> startsBeforeHanHyphens(const U16& text) {
    std::vector<std::size_t> starts;
    for (std::size_t h = text.find(u'-'); h != U16::npos; h = text.find(u'-', h + 1)) {
        if (h >= 2 && (starts.empty() || starts.back() < h - 2)) starts.push_back(h - 2);
        if (h >= 1 && (starts.empty() || starts.back() < h - 1)) starts.push_back(h - 1);
    }
    return starts;
}

// The hesitation sounds start with u, e, a, h or m at a word boundary; letters beyond ASCII are
// kept as candidates, since case-insensitive matching folds them.
std::vector<std::size_t> startsOfHesitations(const U16& text) {
    std::vector<std::size_t> starts;
    for (std::size_t p = 0; p < text.size(); ++p) {
        const char16_t c = text[p];
        if (c < 0x80) {
            const char16_t lower = c | 0x20;
            if (!isAsciiLetter(c) || (lower != u'u' && lower != u'e' && lower != u'a' && lower != u'h' && lower != u'm')) {
                continue;
            }
            if (p > 0 && isAsciiWordChar(text[p - 1])) continue;
        }
        starts.push_back(p);
    }
    return starts;
}

// "(^|[...])" followed by a filler: the match starts one unit before the filler (or at the very
// start), after skipping back over spaces when `overSpaces` is set.
std::vector<std::size_t> startsBeforeAny(const U16& text, const std::vector<std::u16string_view>& fillers,
                                         bool overSpaces) {
    std::vector<std::size_t> found;
    for (const auto& filler : fillers) {
        for (std::size_t h = text.find(filler); h != U16::npos; h = text.find(filler, h + 1)) {
            std::size_t w = h;
            if (overSpaces) {
                while (w > 0 && isSpaceUnit(text[w - 1])) --w;
            }
            found.push_back(w > 0 ? w - 1 : 0);
            if (w == 0 || w == 1) found.push_back(0);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// A lone "i" between word boundaries.
std::vector<std::size_t> startsOfLoneI(const U16& text) {
    std::vector<std::size_t> starts;
    for (std::size_t p = text.find(u'i'); p != U16::npos; p = text.find(u'i', p + 1)) {
        if (p > 0 && isAsciiWordChar(text[p - 1])) continue;
        if (p + 1 < text.size() && isAsciiWordChar(text[p + 1])) continue;
        starts.push_back(p);
    }
    return starts;
}

// "\s+" -> " " changes nothing when every space is a lone ASCII space.
bool hasSpacesToCollapse(const U16& text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (!isSpaceUnit(text[k])) continue;
        if (text[k] != u' ' || (k + 1 < text.size() && isSpaceUnit(text[k + 1]))) return true;
    }
    return false;
}

// "\s+([,.;:!?])" needs one of those right after a space.
bool hasSpaceBeforePunctuation(const U16& text) {
    for (std::size_t k = 1; k < text.size(); ++k) {
        const char16_t c = text[k];
        if ((c == u',' || c == u'.' || c == u';' || c == u':' || c == u'!' || c == u'?') && isSpaceUnit(text[k - 1])) {
            return true;
        }
    }
    return false;
}

U16 dropHesitationDashes16(const U16& text) {
    static const RegexPtr re = Regex::cached(R"((\p{Han})-\s+)");
    if (!contains(text, u"-")) return text;
    return re->replaceAtStartsUtf16(text, startsBeforeHanHyphens(text), u"$1");
}

U16 stripChineseFillers16(const U16& text) {
    static const RegexPtr hesitation = Regex::cached(R"((^|[。！？，、；：,.!?;:\s])[嗯呃额]+[，,、]?\s*)");
    static const RegexPtr phrases =
        Regex::cached(R"((^|[。！？，,.!?;；])\s*(?:那个|就是说|怎么说呢|然后那个)[，,]\s*)");
    static const RegexPtr commaAfterTerminator = Regex::cached(R"(([。！？.!?])[，,]+)");
    static const RegexPtr leading = Regex::cached(R"(^[，,、\s]+)");
    U16 out = text;
    if (out.find_first_of(u"嗯呃额") != U16::npos) {
        out = hesitation->replaceAtStartsUtf16(out, startsBeforeAny(out, {u"嗯", u"呃", u"额"}, false), u"$1");
    }
    if (contains(out, u"那个") || contains(out, u"就是说") || contains(out, u"怎么说呢")) {
        out = phrases->replaceAtStartsUtf16(out, startsBeforeAny(out, {u"那个", u"就是说", u"怎么说呢", u"然后那个"}, true),
                                            u"$1");
    }
    if (out.find_first_of(u"，,") != U16::npos) out = replaceAll(commaAfterTerminator, out, u"$1");
    return replaceAll(leading, out, u"");
}

// Walks back from the terminator at `t` over letters and full stops: a dotted abbreviation has at
// least one full stop in that run.
template <class CharacterAt>
bool dottedAbbreviationAt(std::size_t t, std::size_t count, const CharacterAt& characterAt) {
    if (t == 0 || count == 0) return false;
    bool sawDot = false;
    for (std::size_t k = std::min(t, count); k-- > 0;) {
        const std::string_view c = characterAt(k);
        if (c == ".") {
            sawDot = true;
        } else if (!isLetterCharacter(c)) {
            break;
        }
    }
    return sawDot;
}
}  // namespace

// --- individual filters ------------------------------------------------------------------

std::string dropHesitationDashes(std::string_view text) {
    return unicode::fromUtf16(dropHesitationDashes16(unicode::toUtf16(text)));
}

std::string stripChineseFillers(std::string_view text) {
    return unicode::fromUtf16(stripChineseFillers16(unicode::toUtf16(text)));
}

bool isHan(std::string_view character) {
    std::size_t offset = 0;
    while (offset < character.size()) {
        if (unicode::isIdeographic(unicode::nextScalar(character, offset))) return true;
    }
    return false;
}

std::string fullWidthPunctuationAfterHan(std::string_view text) {
    static const RegexPtr spaceAfter = Regex::cached(R"(([，？！；：])\s+(?=\p{Han}))");
    // A Character that holds a Chinese character ends in a byte beyond ASCII, so a table
    // character right after an ASCII byte is never converted: most texts need no walk at all.
    bool candidate = false;
    for (std::size_t k = 1; k < text.size() && !candidate; ++k) {
        candidate = static_cast<unsigned char>(text[k - 1]) >= 0x80 && fullWidthOf(text.substr(k, 1)) != nullptr;
    }
    std::string out;
    if (candidate) {
        out.reserve(text.size() + 8);
        const std::vector<std::size_t> bounds = unicode::characterBoundaries(text);
        bool previousIsHan = false;  // of the input, not of the output
        for (std::size_t k = 1; k < bounds.size(); ++k) {
            const std::string_view c = text.substr(bounds[k - 1], bounds[k] - bounds[k - 1]);
            const char* wide = previousIsHan ? fullWidthOf(c) : nullptr;
            out += wide != nullptr ? std::string_view(wide) : c;
            previousIsHan = isHan(c);
        }
        out = unicode::repairUtf8(out);
    } else {
        out = unicode::repairUtf8(text);
    }
    // The pattern needs one of the full-width marks, all of which start with these two bytes.
    if (out.find("\xEF\xBC") == std::string::npos) return out;
    return replace(spaceAfter, out, "$1");
}

std::string spaceBetweenHanAndLatin(std::string_view text) {
    static const RegexPtr hanThenLatin = Regex::cached(R"((\p{Han})([A-Za-z0-9]))");
    static const RegexPtr latinThenHan = Regex::cached(R"(([A-Za-z0-9%])(\p{Han}))");
    if (isAscii(text)) return std::string(text);
    return replace(latinThenHan, replace(hanThenLatin, text, "$1 $2"), "$1 $2");
}

// --- capitals ----------------------------------------------------------------------------

bool isDottedAbbreviation(const std::vector<std::string>& characters, std::size_t endingAt) {
    return dottedAbbreviationAt(endingAt, characters.size(),
                                [&](std::size_t k) { return std::string_view(characters[k]); });
}

std::string capitalizeSentences(std::string_view text) {
    const std::string input = unicode::repairUtf8(text);
    const std::vector<std::size_t> bounds = unicode::characterBoundaries(input);
    const std::size_t n = bounds.size() - 1;
    auto at = [&](std::size_t k) {
        return std::string_view(input).substr(bounds[k], bounds[k + 1] - bounds[k]);
    };
    std::vector<bool> upper(n, false);
    bool capitalizeNext = true;

    // A terminator at t: the next sentence starts only after whitespace, and not after a dotted
    // abbreviation. Answers where to continue.
    auto terminator = [&](std::size_t t) {
        const bool spaceFollows = t + 1 >= n || isSpaceCharacter(at(t + 1));
        capitalizeNext = spaceFollows && !dottedAbbreviationAt(t, n, at);
        return t + 1;
    };

    std::size_t i = 0;
    while (i < n) {
        if (isLetterCharacter(at(i))) {
            upper[i] = capitalizeNext;
            capitalizeNext = false;
            ++i;
        } else if (isSpaceCharacter(at(i))) {
            ++i;
        } else if (isTerminator(at(i))) {
            i = terminator(i);
        } else {
            // A digit, quote, bracket, dash or comma: the word it opens is not a sentence start.
            std::size_t j = i + 1;
            while (true) {
                if (j >= n) {
                    i = n;
                    break;
                }
                if (isLetterCharacter(at(j)) || isSpaceCharacter(at(j))) {
                    capitalizeNext = false;
                    i = j + 1;
                    break;
                }
                if (isTerminator(at(j))) {
                    i = terminator(j);
                    break;
                }
                ++j;
            }
        }
    }
    std::string out;
    out.reserve(input.size() + 4);
    for (std::size_t k = 0; k < n; ++k) {
        if (upper[k]) {
            out += unicode::toUpper(at(k));
        } else {
            out += at(k);
        }
    }
    return out;
}

// --- the chain ---------------------------------------------------------------------------

std::string cleanTranscript(std::string_view text) {
    constexpr unsigned ci = Regex::CaseInsensitive;
    static const RegexPtr cutOffWords = Regex::cached(R"(\b[\p{L}&&[^\p{Han}]]+-\s+)", ci);
    static const RegexPtr hesitations =
        Regex::cached(R"(\b(?:u+h+|u+m+|e+r+|a+h+|h+m+|m+h+m+|erm|mm+)\b,?)", ci);
    static const RegexPtr commaRepeats = Regex::cached(R"(\b([\p{L}']+)(?:\s*,\s*\1\b)+)", ci);
    static const RegexPtr repeats = Regex::cached(R"(\b(?!(?:that|had)\b)([\p{L}']+)(?:\s+\1\b)+)", ci);
    static const RegexPtr whitespace = Regex::cached(R"(\s+)", ci);
    static const RegexPtr spaceBeforePunctuation = Regex::cached(R"(\s+([,.;:!?]))", ci);
    static const RegexPtr commaRuns = Regex::cached(R"((?:,\s*){2,})", ci);
    static const RegexPtr leadingCommas = Regex::cached(R"(^[\s,]+)", ci);
    static const RegexPtr loneI = Regex::cached(R"(\bi\b)");

    // Each step runs over the whole text; steps whose pattern cannot match are skipped, and the
    // costly ones are tried only where a match can start.
    U16 out = dropHesitationDashes16(unicode::toUtf16(text));
    if (contains(out, u"-")) out = cutOffWords->replaceAtStartsUtf16(out, startsBeforeHyphens(out), u" ");
    out = hesitations->replaceAtStartsUtf16(out, startsOfHesitations(out), u"");
    out = stripChineseFillers16(out);
    if (contains(out, u",")) out = commaRepeats->replaceAtStartsUtf16(out, startsBeforeCommas(out), u"$1");
    out = repeats->replaceAtStartsUtf16(out, startsOfPossibleRepeats(out), u"$1");
    if (hasSpacesToCollapse(out)) out = replaceAll(whitespace, out, u" ");
    if (hasSpaceBeforePunctuation(out)) out = replaceAll(spaceBeforePunctuation, out, u"$1");
    if (contains(out, u",")) out = replaceAll(commaRuns, out, u", ");
    out = replaceAll(leadingCommas, out, u"");
    if (contains(out, u"i")) out = loneI->replaceAtStartsUtf16(out, startsOfLoneI(out), u"I");
    std::string utf8 = fullWidthPunctuationAfterHan(unicode::fromUtf16(out));
    utf8 = unicode::trimWhitespaceAndNewlines(utf8);
    return capitalizeSentences(utf8);
}

std::string cleanTranscript(std::string_view text, const Config& config) {
    // Off means untouched: not even trimmed. Only ill-formed bytes are repaired.
    if (!config.cleanup()) return unicode::repairUtf8(text);
    return cleanTranscript(text);
}

}  // namespace murmurly::TextFilters
