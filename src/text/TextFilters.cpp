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
    if (character.empty()) return 0;
    const auto byte = static_cast<unsigned char>(character[0]);
    if (byte < 0x80) return byte;
    const std::u32string scalars = unicode::toScalars(character.substr(0, 4));
    return scalars.empty() ? 0 : scalars[0];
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

}  // namespace

// --- individual filters ------------------------------------------------------------------

std::string dropHesitationDashes(std::string_view text) {
    static const RegexPtr re = Regex::cached(R"((\p{Han})-\s+)");
    return replace(re, text, "$1");
}

std::string stripChineseFillers(std::string_view text) {
    static const RegexPtr hesitation = Regex::cached(R"((^|[。！？，、；：,.!?;:\s])[嗯呃额]+[，,、]?\s*)");
    static const RegexPtr phrases =
        Regex::cached(R"((^|[。！？，,.!?;；])\s*(?:那个|就是说|怎么说呢|然后那个)[，,]\s*)");
    static const RegexPtr commaAfterTerminator = Regex::cached(R"(([。！？.!?])[，,]+)");
    static const RegexPtr leading = Regex::cached(R"(^[，,、\s]+)");
    std::string out = replace(hesitation, text, "$1");
    out = replace(phrases, out, "$1");
    out = replace(commaAfterTerminator, out, "$1");
    return replace(leading, out, "");
}

bool isHan(std::string_view character) {
    for (char32_t c : unicode::toScalars(character)) {
        if (unicode::isIdeographic(c)) return true;
    }
    return false;
}

std::string fullWidthPunctuationAfterHan(std::string_view text) {
    static const RegexPtr spaceAfter = Regex::cached(R"(([，？！；：])\s+(?=\p{Han}))");
    // Pure ASCII holds no Chinese character: nothing to convert and nothing for the pattern.
    if (isAscii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    bool previousIsHan = false;  // of the input, not of the output
    for (const std::string& c : unicode::characters(text)) {
        const char* wide = previousIsHan ? fullWidthOf(c) : nullptr;
        out += wide != nullptr ? std::string_view(wide) : std::string_view(c);
        previousIsHan = isHan(c);
    }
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
    if (endingAt == 0 || characters.empty()) return false;
    bool sawDot = false;
    for (std::size_t k = std::min(endingAt, characters.size()); k-- > 0;) {
        const std::string& c = characters[k];
        if (c == ".") {
            sawDot = true;
        } else if (!isLetterCharacter(c)) {
            break;
        }
    }
    return sawDot;
}

std::string capitalizeSentences(std::string_view text) {
    std::vector<std::string> chars = unicode::characters(text);
    const std::size_t n = chars.size();
    bool capitalizeNext = true;

    // A terminator at t: the next sentence starts only after whitespace, and not after a dotted
    // abbreviation. Answers where to continue.
    auto terminator = [&](std::size_t t) {
        const bool spaceFollows = t + 1 >= n || isSpaceCharacter(chars[t + 1]);
        capitalizeNext = spaceFollows && !isDottedAbbreviation(chars, t);
        return t + 1;
    };

    std::size_t i = 0;
    while (i < n) {
        if (isLetterCharacter(chars[i])) {
            if (capitalizeNext) chars[i] = unicode::toUpper(chars[i]);
            capitalizeNext = false;
            ++i;
        } else if (isSpaceCharacter(chars[i])) {
            ++i;
        } else if (isTerminator(chars[i])) {
            i = terminator(i);
        } else {
            // A digit, quote, bracket, dash or comma: the word it opens is not a sentence start.
            std::size_t j = i + 1;
            while (true) {
                if (j >= n) {
                    i = n;
                    break;
                }
                if (isLetterCharacter(chars[j]) || isSpaceCharacter(chars[j])) {
                    capitalizeNext = false;
                    i = j + 1;
                    break;
                }
                if (isTerminator(chars[j])) {
                    i = terminator(j);
                    break;
                }
                ++j;
            }
        }
    }
    std::string out;
    out.reserve(text.size());
    for (const auto& c : chars) out += c;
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

    std::string out = dropHesitationDashes(text);
    out = replace(cutOffWords, out, " ");
    out = replace(hesitations, out, "");
    out = stripChineseFillers(out);
    out = replace(commaRepeats, out, "$1");
    out = replace(repeats, out, "$1");
    out = replace(whitespace, out, " ");
    out = replace(spaceBeforePunctuation, out, "$1");
    out = replace(commaRuns, out, ", ");
    out = replace(leadingCommas, out, "");
    out = replace(loneI, out, "I");
    out = fullWidthPunctuationAfterHan(out);
    out = unicode::trimWhitespaceAndNewlines(out);
    return capitalizeSentences(out);
}

std::string cleanTranscript(std::string_view text, const Config& config) {
    // Off means untouched: not even trimmed. Only ill-formed bytes are repaired.
    if (!config.cleanup()) return unicode::repairUtf8(text);
    return cleanTranscript(text);
}

}  // namespace murmurly::TextFilters
