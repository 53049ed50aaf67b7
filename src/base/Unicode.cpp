#include "base/Unicode.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace murmurly::unicode {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the scalar at `i` and advances past it. An ill-formed sequence (including encoded
// surrogates and overlong forms) yields U+FFFD and advances past its maximal subpart, which is
// how every function here treats bad input, so lengths and offsets agree with repairUtf8.
inline char32_t next(std::string_view s, std::size_t& i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    auto pos = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(bytes, pos, length, c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

inline bool validScalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

void appendScalar(std::string& out, char32_t c) {
    if (!validScalar(c)) c = kReplacement;
    uint8_t buffer[4];
    int32_t length = 0;
    [[maybe_unused]] UBool error = false;
    U8_APPEND(buffer, length, 4, static_cast<UChar32>(c), error);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

void appendUnits(std::u16string& out, char32_t c) {
    if (c <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        out.push_back(static_cast<char16_t>(U16_LEAD(c)));
        out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
}

// Building a break iterator loads rules data; each thread keeps one and re-targets it.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

std::u16string_view view(const std::u16string& s) { return s; }

enum class CaseMap { lower, upper, fold };

std::string mapCase(std::string_view utf8, CaseMap mapping) {
    // ASCII maps within ASCII in every mapping of the root locale: no need for ICU.
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(utf8);
        for (char& c : out) {
            if (mapping == CaseMap::upper) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    std::u16string source = toUtf16(utf8);
    if (source.empty()) return {};
    std::u16string result(source.size() + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        auto* dest = reinterpret_cast<UChar*>(result.data());
        const auto* src = reinterpret_cast<const UChar*>(source.data());
        const auto capacity = static_cast<int32_t>(result.size());
        const auto srcLength = static_cast<int32_t>(source.size());
        int32_t length = 0;
        switch (mapping) {
            case CaseMap::lower: length = u_strToLower(dest, capacity, src, srcLength, "", &status); break;
            case CaseMap::upper: length = u_strToUpper(dest, capacity, src, srcLength, "", &status); break;
            case CaseMap::fold:
                length = u_strFoldCase(dest, capacity, src, srcLength, U_FOLD_CASE_DEFAULT, &status);
                break;
        }
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return repairUtf8(utf8);
        result.resize(static_cast<std::size_t>(length));
        return fromUtf16(view(result));
    }
    return repairUtf8(utf8);
}

template <class Pred>
std::string trimWith(std::string_view utf8, Pred drop) {
    const std::u32string scalars = toScalars(utf8);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && drop(scalars[begin])) ++begin;
    while (end > begin && drop(scalars[end - 1])) --end;
    return fromScalars(std::u32string_view(scalars).substr(begin, end - begin));
}

inline uint32_t categoryMask(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)); }

}  // namespace

// --- validity and conversion -------------------------------------------------------------

bool isValidUtf8(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string repairUtf8(std::string_view s) {
    if (isValidUtf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) appendScalar(out, next(s, i));
    return out;
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char16_t>(byte));
            ++i;
            continue;
        }
        appendUnits(out, next(utf8, i));
    }
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    const auto* units = reinterpret_cast<const UChar*>(utf16.data());
    const auto length = static_cast<int32_t>(utf16.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U16_NEXT(units, i, length, c);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            appendScalar(out, U_IS_SURROGATE(c) ? kReplacement : static_cast<char32_t>(c));
        }
    }
    return out;
}

std::u32string toScalars(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) out.push_back(next(utf8, i));
    return out;
}

std::string fromScalars(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) appendScalar(out, c);
    return out;
}

std::string fromScalar(char32_t scalar) {
    std::string out;
    appendScalar(out, scalar);
    return out;
}

char32_t nextScalar(std::string_view utf8, std::size_t& byteOffset) {
    if (byteOffset >= utf8.size()) return 0;
    return next(utf8, byteOffset);
}

// --- lengths and offsets -----------------------------------------------------------------

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) units += next(utf8, i) > 0xFFFF ? 2 : 1;
    return units;
}

std::size_t scalarCount(std::string_view utf8) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        next(utf8, i);
        ++count;
    }
    return count;
}

std::size_t byteOffsetOfUtf16(std::string_view utf8, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t start = i;
        const std::size_t width = next(utf8, i) > 0xFFFF ? 2 : 1;
        if (units + width > utf16Offset) return start;
        units += width;
    }
    return utf8.size();
}

std::size_t utf16OffsetOfByte(std::string_view utf8, std::size_t byteOffset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t width = next(utf8, i) > 0xFFFF ? 2 : 1;
        if (i > byteOffset) break;  // a sequence that straddles the offset is not counted
        units += width;
    }
    return units;
}

std::string substrUtf16(std::string_view utf8, std::size_t utf16Start, std::size_t utf16Length) {
    const std::size_t begin = byteOffsetOfUtf16(utf8, utf16Start);
    const std::size_t endUnits =
        utf16Length > SIZE_MAX - utf16Start ? SIZE_MAX : utf16Start + utf16Length;
    const std::size_t end = byteOffsetOfUtf16(utf8, endUnits);
    return repairUtf8(utf8.substr(begin, end - begin));
}

// --- Characters (extended grapheme clusters) ---------------------------------------------

std::vector<std::size_t> characterBoundaries(std::string_view utf8) {
    std::vector<std::size_t> bounds;
    bounds.push_back(0);
    if (utf8.empty()) return bounds;
    // When no scalar can join its neighbour (Grapheme_Cluster_Break Other or a control), every
    // scalar is a Character, except that CR LF is one: ASCII, Chinese and most Latin text, without
    // the cost of the break iterator.
    {
        std::vector<std::size_t> simple;
        simple.reserve(utf8.size() + 1);
        simple.push_back(0);
        bool isSimple = true;
        std::size_t i = 0;
        char32_t previous = 0;
        while (i < utf8.size() && isSimple) {
            const auto byte = static_cast<unsigned char>(utf8[i]);
            const char32_t c = byte < 0x80 ? (++i, byte) : next(utf8, i);
            if (c >= 0x80) {
                const auto gcb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
                isSimple = gcb == U_GCB_OTHER || gcb == U_GCB_CONTROL;
            }
            if (previous == '\r' && c == '\n') {
                simple.back() = i;
            } else {
                simple.push_back(i);
            }
            previous = c;
        }
        if (isSimple) return simple;
    }
    const std::u16string text = toUtf16(utf8);
    // The byte offset at which each UTF-16 unit's scalar starts, computed in one pass.
    std::vector<std::size_t> byteAtUnit;
    byteAtUnit.reserve(text.size() + 1);
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t start = i;
        const char32_t c = next(utf8, i);
        byteAtUnit.push_back(start);
        if (c > 0xFFFF) byteAtUnit.push_back(start);
    }
    byteAtUnit.push_back(utf8.size());

    icu::BreakIterator* it = characterIterator();
    if (it == nullptr) {  // no break data: fall back to one Character per scalar
        for (std::size_t u = 1; u < byteAtUnit.size(); ++u) {
            if (byteAtUnit[u] != bounds.back()) bounds.push_back(byteAtUnit[u]);
        }
        return bounds;
    }
    icu::UnicodeString ustr(false, reinterpret_cast<const UChar*>(text.data()),
                            static_cast<int32_t>(text.size()));
    it->setText(ustr);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        const std::size_t byte = byteAtUnit[std::min<std::size_t>(static_cast<std::size_t>(b),
                                                                  byteAtUnit.size() - 1)];
        if (byte > bounds.back()) bounds.push_back(byte);
    }
    // Leave the iterator pointing at nothing we own.
    it->setText(icu::UnicodeString());
    if (bounds.back() != utf8.size()) bounds.push_back(utf8.size());
    return bounds;
}

std::vector<std::string> characters(std::string_view utf8) {
    const std::vector<std::size_t> bounds = characterBoundaries(utf8);
    std::vector<std::string> out;
    out.reserve(bounds.size());
    for (std::size_t k = 1; k < bounds.size(); ++k) {
        out.push_back(repairUtf8(utf8.substr(bounds[k - 1], bounds[k] - bounds[k - 1])));
    }
    return out;
}

std::size_t characterCount(std::string_view utf8) { return characterBoundaries(utf8).size() - 1; }

std::string prefixCharacters(std::string_view utf8, std::size_t count) {
    const std::vector<std::size_t> bounds = characterBoundaries(utf8);
    const std::size_t k = std::min(count, bounds.size() - 1);
    return repairUtf8(utf8.substr(0, bounds[k]));
}

std::string suffixCharacters(std::string_view utf8, std::size_t count) {
    const std::vector<std::size_t> bounds = characterBoundaries(utf8);
    const std::size_t total = bounds.size() - 1;
    const std::size_t k = std::min(count, total);
    return repairUtf8(utf8.substr(bounds[total - k]));
}

// --- trimming ----------------------------------------------------------------------------

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c) {
    return validScalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isWhitespace(char32_t c) { return isWhitespaceOrNewline(c) && !isNewline(c); }

std::string trimWhitespace(std::string_view utf8) { return trimWith(utf8, isWhitespace); }

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
    return trimWith(utf8, isWhitespaceOrNewline);
}

// --- case --------------------------------------------------------------------------------

std::string toLower(std::string_view utf8) { return mapCase(utf8, CaseMap::lower); }
std::string toUpper(std::string_view utf8) { return mapCase(utf8, CaseMap::upper); }
std::string foldCase(std::string_view utf8) { return mapCase(utf8, CaseMap::fold); }

std::string capitalizeFirst(std::string_view utf8) {
    const std::vector<std::size_t> bounds = characterBoundaries(utf8);
    if (bounds.size() < 2) return {};
    return toUpper(utf8.substr(0, bounds[1])) + repairUtf8(utf8.substr(bounds[1]));
}

bool isUppercase(char32_t c) {
    return validScalar(c) && u_isUUppercase(static_cast<UChar32>(c));
}

bool isLowercase(char32_t c) {
    return validScalar(c) && u_isULowercase(static_cast<UChar32>(c));
}

// --- classification ----------------------------------------------------------------------

bool isIdeographic(char32_t c) {
    return validScalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_IDEOGRAPHIC);
}

bool isHan(char32_t c) {
    if (!validScalar(c)) return false;
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

bool isLetter(char32_t c) { return validScalar(c) && (categoryMask(c) & U_GC_L_MASK) != 0; }
bool isDigit(char32_t c) { return validScalar(c) && (categoryMask(c) & U_GC_ND_MASK) != 0; }
bool isMark(char32_t c) { return validScalar(c) && (categoryMask(c) & U_GC_M_MASK) != 0; }
bool isPunctuation(char32_t c) { return validScalar(c) && (categoryMask(c) & U_GC_P_MASK) != 0; }
bool isControl(char32_t c) { return validScalar(c) && (categoryMask(c) & U_GC_CC_MASK) != 0; }

bool isAlphanumeric(char32_t c) {
    return validScalar(c) && (categoryMask(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace murmurly::unicode
