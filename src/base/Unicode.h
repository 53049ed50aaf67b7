#pragma once
// Unicode on UTF-8 std::string, through ICU. This is the one place that converts between
// encodings; nobody else decodes UTF-8 by hand.
//
// Vocabulary: a "Character" is an extended grapheme cluster (what a user sees as one character);
// a "scalar" is a Unicode scalar value; UTF-16 lengths and offsets are what accessibility ranges
// are measured in.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace murmurly::unicode {

// --- validity and conversion -------------------------------------------------------------
bool isValidUtf8(std::string_view s);
// Replaces every invalid sequence (including encoded surrogates) with U+FFFD.
std::string repairUtf8(std::string_view s);
std::u16string toUtf16(std::string_view utf8);       // invalid input is repaired first
std::string fromUtf16(std::u16string_view utf16);    // lone surrogates become U+FFFD
std::u32string toScalars(std::string_view utf8);     // invalid input is repaired first
std::string fromScalars(std::u32string_view scalars);
std::string fromScalar(char32_t scalar);
// Decodes the scalar at `byteOffset` and moves the offset past it; an ill-formed sequence gives
// U+FFFD (as repairUtf8 would), and the end of the text gives 0 without moving.
char32_t nextScalar(std::string_view utf8, std::size_t& byteOffset);

// --- lengths and offsets -----------------------------------------------------------------
std::size_t utf16Length(std::string_view utf8);
std::size_t scalarCount(std::string_view utf8);
// Byte offset in `utf8` of the given UTF-16 offset (clamped to the end; an offset inside a
// surrogate pair rounds down to the pair's start).
std::size_t byteOffsetOfUtf16(std::string_view utf8, std::size_t utf16Offset);
std::size_t utf16OffsetOfByte(std::string_view utf8, std::size_t byteOffset);
// Substring by UTF-16 range, clamped to the text.
std::string substrUtf16(std::string_view utf8, std::size_t utf16Start, std::size_t utf16Length);

// --- Characters (extended grapheme clusters) ---------------------------------------------
std::vector<std::string> characters(std::string_view utf8);
std::size_t characterCount(std::string_view utf8);
std::string prefixCharacters(std::string_view utf8, std::size_t count);
std::string suffixCharacters(std::string_view utf8, std::size_t count);
// Byte offsets of every Character boundary, including 0 and size().
std::vector<std::size_t> characterBoundaries(std::string_view utf8);

// --- trimming ----------------------------------------------------------------------------
// White_Space characters other than line breaks (space, tab, no-break space, ...).
std::string trimWhitespace(std::string_view utf8);
// White_Space including line breaks (newline, carriage return, U+2028, ...).
std::string trimWhitespaceAndNewlines(std::string_view utf8);
bool isWhitespace(char32_t c);        // excludes line breaks
bool isNewline(char32_t c);
bool isWhitespaceOrNewline(char32_t c);

// --- case --------------------------------------------------------------------------------
// Full Unicode case mapping in the root locale ("ß" upper-cases to "SS").
std::string toLower(std::string_view utf8);
std::string toUpper(std::string_view utf8);
// Full case folding ("Straße" and "STRASSE" both fold to "strasse"), for caseless comparison.
std::string foldCase(std::string_view utf8);
// Upper-cases the first Character only.
std::string capitalizeFirst(std::string_view utf8);
bool isUppercase(char32_t c);
bool isLowercase(char32_t c);

// --- classification ----------------------------------------------------------------------
bool isIdeographic(char32_t c);   // the Unicode Ideographic property
bool isHan(char32_t c);           // Script=Han
bool isLetter(char32_t c);
bool isDigit(char32_t c);         // decimal digit (Nd)
bool isMark(char32_t c);
bool isPunctuation(char32_t c);
bool isControl(char32_t c);       // general category Cc
bool isAlphanumeric(char32_t c);  // letters, marks and numbers

}  // namespace murmurly::unicode
