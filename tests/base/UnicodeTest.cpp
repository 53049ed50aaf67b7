#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Unicode.h"

namespace murmurly::unicode {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(Unicode, RepairsEveryIllFormedSequenceAndKeepsGoodText) {
    struct Case {
        std::string input;
        std::string repaired;
    };
    const std::vector<Case> cases = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + kFFFD + "b"},
        {"cut \xC3", "cut " + kFFFD},                          // truncated at the end
        {"\xE4\xB8" "x", kFFFD + "x"},                         // truncated three-byte form: one U+FFFD
        {"\xC0\xAF", kFFFD + kFFFD},                           // overlong slash
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},               // encoded lone surrogate
        {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},   // above U+10FFFF
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(repairUtf8(c.input), c.repaired);
        EXPECT_EQ(isValidUtf8(c.input), c.input == c.repaired);
        EXPECT_TRUE(isValidUtf8(repairUtf8(c.input)));
        // Every conversion treats bad bytes the same way as the repair.
        EXPECT_EQ(fromUtf16(toUtf16(c.input)), c.repaired);
        EXPECT_EQ(fromScalars(toScalars(c.input)), c.repaired);
        EXPECT_EQ(utf16Length(c.input), toUtf16(c.repaired).size());
    }
}

TEST(Unicode, LoneSurrogatesAndInvalidScalarsBecomeReplacementCharacters) {
    EXPECT_EQ(fromUtf16(u"a\xD800" u"b"), "a" + kFFFD + "b");
    EXPECT_EQ(fromUtf16(std::u16string{u'\xDC00'}), kFFFD);
    EXPECT_EQ(fromUtf16(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(fromScalar(0xD800), kFFFD);
    EXPECT_EQ(fromScalar(0x110000), kFFFD);
    EXPECT_EQ(fromScalar(0x1F600), "\xF0\x9F\x98\x80");
}

TEST(Unicode, Utf16LengthsAndOffsetsCountAstralCharactersAsTwoUnits) {
    const std::string text = "a\xF0\x9F\x98\x80\xE4\xB8\xAD" "b";  // a 😀 中 b: bytes 0,1,5,8
    EXPECT_EQ(utf16Length(text), 5u);
    EXPECT_EQ(scalarCount(text), 4u);
    struct Case {
        std::size_t unit;
        std::size_t byte;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 8}, {5, 9}, {99, 9}}) {
        EXPECT_EQ(byteOffsetOfUtf16(text, c.unit), c.byte) << "unit " << c.unit;
    }
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {1, 3}, {3, 5}, {3, 6}, {4, 8}, {5, 9}, {5, 50}}) {
        EXPECT_EQ(utf16OffsetOfByte(text, c.byte), c.unit) << "byte " << c.byte;
    }
    EXPECT_EQ(substrUtf16(text, 1, 2), "\xF0\x9F\x98\x80");
    EXPECT_EQ(substrUtf16(text, 3, 100), "\xE4\xB8\xAD" "b");
    EXPECT_EQ(substrUtf16(text, 7, 1), "");
}

TEST(Unicode, CharactersAreExtendedGraphemeClusters) {
    struct Case {
        std::string text;
        std::vector<std::string> characters;
    };
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string france = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    const std::string germany = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const std::string eAcute = "e\xCC\x81";  // e + combining acute
    const std::vector<Case> cases = {
        {"", {}},
        {"ab", {"a", "b"}},
        {family + "!", {family, "!"}},
        {france + germany, {france, germany}},
        {eAcute + "x", {eAcute, "x"}},
        {"\r\n" "a", {"\r\n", "a"}},
        {"\xE4\xB8\xAD\xE6\x96\x87", {"\xE4\xB8\xAD", "\xE6\x96\x87"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(characters(c.text), c.characters);
        EXPECT_EQ(characterCount(c.text), c.characters.size());
        EXPECT_EQ(characterBoundaries(c.text).back(), c.text.size());
    }
    EXPECT_EQ(prefixCharacters(family + "ab", 2), family + "a");
    EXPECT_EQ(suffixCharacters("x" + eAcute, 1), eAcute);
    EXPECT_EQ(suffixCharacters("xy", 9), "xy");
    EXPECT_EQ(characters("a\xFF"), (std::vector<std::string>{"a", kFFFD}));
}

TEST(Unicode, TextWithoutJoiningCharactersBreaksAsTheBreakIteratorDoes) {
    // A combining mark at the end sends the whole text through the break iterator; the part before
    // it must come out the same as on its own.
    const std::string tail = " e\xCC\x81";
    const std::vector<std::string> texts = {
        "plain ascii, with CR LF\r\nand a lone CR\r and LF\n\n",
        "\xE4\xB8\xAD\xE6\x96\x87\xEF\xBC\x8C\xE6\xB5\x8B\xE8\xAF\x95 mixed 3.5\xE5\x85\x83",
        "caf\xC3\xA9 na\xC3\xAFve \xC3\x9F \xE2\x80\x94 \xE2\x82\xAC",
        std::string("controls \x01\x1B\x7F and nul ") + std::string(1, '\0') + " here",
        "bad \xFF\xFE bytes \xED\xA0\x80",
        "\xF0\xA0\x80\x80\xF0\x9D\x90\x80 astral",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const auto alone = characterBoundaries(text);
        auto joined = characterBoundaries(text + tail);
        ASSERT_GE(joined.size(), alone.size());
        joined.resize(alone.size());
        EXPECT_EQ(alone, joined);
    }
}

TEST(Unicode, TrimmingSeparatesLineBreaksFromOtherWhitespace) {
    EXPECT_EQ(trimWhitespace(" \t\xC2\xA0hi there\n "), "hi there\n");
    EXPECT_EQ(trimWhitespaceAndNewlines("\xE2\x80\xA8 hi there \r\n\xC2\x85"), "hi there");
    EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
    EXPECT_TRUE(isWhitespace(0x3000));  // ideographic space
    EXPECT_FALSE(isWhitespace('\n'));
    EXPECT_TRUE(isNewline(0x2029));
    EXPECT_TRUE(isWhitespaceOrNewline('\r'));
    EXPECT_FALSE(isWhitespaceOrNewline(0x200B));  // zero-width space is not White_Space
}

TEST(Unicode, CaseMappingIsFullAndLocaleIndependent) {
    EXPECT_EQ(toUpper("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(toLower("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // final sigma
    EXPECT_EQ(toLower("TITLE"), "title");
    EXPECT_EQ(toUpper("i"), "I");  // never the Turkish dotted capital
    EXPECT_EQ(capitalizeFirst("\xC3\xA9lan"), "\xC3\x89lan");
    EXPECT_EQ(capitalizeFirst("\xC3\x9F" "a"), "SSa");
    EXPECT_EQ(capitalizeFirst(""), "");
    EXPECT_EQ(toLower("A\xFF"), "a" + kFFFD);
    EXPECT_TRUE(isUppercase(U'\u00C9'));
    EXPECT_TRUE(isLowercase(U'\u00DF'));
    EXPECT_FALSE(isUppercase(U'\u4E2D'));
}

TEST(Unicode, ClassifiesCodePoints) {
    EXPECT_TRUE(isIdeographic(U'\u4E2D'));
    EXPECT_TRUE(isIdeographic(U'\u3007'));    // ideographic zero
    EXPECT_TRUE(isIdeographic(U'\U00020000'));
    EXPECT_FALSE(isIdeographic(U'\u3042'));   // hiragana
    EXPECT_FALSE(isIdeographic(U'\uFF0C'));   // full-width comma
    EXPECT_TRUE(isHan(U'\u4E2D'));
    EXPECT_FALSE(isHan('a'));
    EXPECT_TRUE(isLetter(U'\u00E9'));
    EXPECT_TRUE(isLetter(U'\u4E2D'));
    EXPECT_FALSE(isLetter('1'));
    EXPECT_TRUE(isDigit(U'\u0663'));          // Arabic-Indic three
    EXPECT_FALSE(isDigit(U'\u00BD'));
    EXPECT_TRUE(isMark(0x0301));
    EXPECT_TRUE(isPunctuation(U'\u3002'));
    EXPECT_FALSE(isPunctuation('$'));
    EXPECT_TRUE(isControl('\t'));
    EXPECT_FALSE(isControl(0x200B));
    EXPECT_TRUE(isAlphanumeric(U'\u00BD'));
    EXPECT_TRUE(isAlphanumeric(0x0301));
    EXPECT_FALSE(isAlphanumeric('_'));
    EXPECT_FALSE(isLetter(0xD800));
}

}  // namespace
}  // namespace murmurly::unicode
