#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/Regex.h"

namespace murmurly {
namespace {

TEST(Regex, ReplacesWithTheIcuDialect) {
    struct Case {
        const char* pattern;
        unsigned options;
        std::string subject;
        const char* templ;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // \p{Han} and $1 templates
        {R"((\p{Han})-\s+)", Regex::None, "中文- 测试", "$1", "中文测试"},
        // class intersection: Latin letters only, Chinese excluded
        {R"(\b[\p{L}&&[^\p{Han}]]+-\s+)", Regex::CaseInsensitive, "the st- store", " ", "the  store"},
        {R"(\b[\p{L}&&[^\p{Han}]]+-\s+)", Regex::CaseInsensitive, "中文- 测试", " ", "中文- 测试"},
        // look-ahead
        {R"(([，？！；：])\s+(?=\p{Han}))", Regex::None, "你好，  世界， ok", "$1", "你好，世界， ok"},
        // negative look-behind and look-ahead: ASCII word boundary
        {R"((?<![A-Za-z0-9_])GPT(?![A-Za-z0-9_]))", Regex::None, "GPT GPT4 myGPT é GPT中", "X",
         "X GPT4 myGPT é X中"},
        // inline (?i) and the case-insensitive option
        {R"((?i)\b(?:and|or)\b|[和与及、])", Regex::None, "X AND y or Z和W", " ", "X   y   Z W"},
        {R"(\bum+\b,?)", Regex::CaseInsensitive, "UMM, so Um", "", " so "},
        // back-references and group reordering
        {R"(\b([\p{L}']+)(?:\s+\1\b)+)", Regex::CaseInsensitive, "The the the cat", "$1", "The cat"},
        {R"((\w+) (\w+))", Regex::None, "hello world", "$2 $1", "world hello"},
        {R"(o)", Regex::None, "foo", "\\$", "f$$"},
        // a template naming a group the pattern lacks leaves the text alone
        {R"(o)", Regex::None, "foo", "$5", "foo"},
        // invalid patterns match nothing and leave the text alone
        {R"(()", Regex::None, "a(b", "x", "a(b"},
        {R"([a-)", Regex::None, "abc", "x", "abc"},
        {R"(\p{NoSuchProperty})", Regex::None, "abc", "x", "abc"},
        // anchors and multi-line
        {R"(^\s+)", Regex::None, "  a\n  b", "", "a\n  b"},
        {R"(^\s+)", Regex::AnchorsMatchLines, "  a\n  b", "", "a\nb"},
        {R"(a.b)", Regex::None, "a\nb", "x", "a\nb"},
        {R"(a.b)", Regex::DotMatchesLineSeparators, "a\nb", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
        EXPECT_EQ(Regex::cached(c.pattern, c.options)->replaceAll(c.subject, c.templ), c.expected);
    }
    EXPECT_FALSE(Regex::cached("(")->valid());
    EXPECT_FALSE(Regex::cached("(")->matches("("));
    EXPECT_FALSE(Regex::cached("(")->firstMatch("("));
    EXPECT_TRUE(Regex::cached("(")->allMatches("(").empty());
}

TEST(Regex, MatchRangesAreUtf8ByteOffsets) {
    const std::string subject = "\xF0\x9F\x98\x80 \xE4\xB8\xAD-x";  // 😀 中-x
    auto m = Regex::cached(R"((\p{Han})(-)(y)?)")->firstMatch(subject);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->range().start, 5u);
    EXPECT_EQ(m->range().length, 4u);
    EXPECT_EQ(m->group(subject, 1), "\xE4\xB8\xAD");
    EXPECT_EQ(m->group(subject, 2), "-");
    EXPECT_FALSE(m->groups[3].matched);  // optional group that did not take part
    EXPECT_EQ(m->group(subject, 3), "");
    EXPECT_EQ(m->group(subject, 9), "");

    auto all = Regex::cached(R"(\S)")->allMatches(subject);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].range().start, 0u);
    EXPECT_EQ(all[0].range().length, 4u);
    EXPECT_EQ(all[3].range().start, 9u);

    // Empty matches advance instead of looping.
    EXPECT_EQ(Regex::cached("x*")->allMatches("abc").size(), 4u);
}

TEST(Regex, IllFormedSubjectsAreRepairedAndRangesStayInTheCallersBytes) {
    const std::string subject = "\xFF\xFE" "abc \xED\xA0\x80" "abc";
    auto all = Regex::cached("abc")->allMatches(subject);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].range().start, 2u);
    EXPECT_EQ(all[1].range().start, 9u);
    const std::string out = Regex::cached("abc")->replaceAll(subject, "x");
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBDx \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");
    // No match and an invalid pattern still answer well-formed text.
    EXPECT_EQ(Regex::cached("zzz")->replaceAll("a\xFF", "x"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Regex::cached("(")->replaceAll("a\xFF", "x"), "a\xEF\xBF\xBD");
    // An ill-formed pattern is repaired too and then matches U+FFFD.
    EXPECT_TRUE(Regex::compile("\xFF")->matches("\xEF\xBF\xBD"));
}

TEST(Regex, EscapingMakesHostileTextLiteral) {
    const std::vector<std::string> literals = {
        "$1", "\\", "a.b*c", "(x)[y]{2}", "^start$", "a|b", "\\E\\Q", "?+", "#~&-", "\\p{Han}",
        "tab\there", "中.文", std::string("nul\0x", 5),
    };
    for (const auto& literal : literals) {
        SCOPED_TRACE(literal);
        auto re = Regex::compile(Regex::escapedPattern(literal));
        ASSERT_TRUE(re->valid());
        const std::string subject = "<" + literal + ">";
        auto m = re->firstMatch(subject);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->range().start, 1u);
        EXPECT_EQ(m->range().length, literal.size());
        EXPECT_EQ(re->replaceAll(subject, Regex::escapedTemplate(literal + "$0\\")), "<" + literal + "$0\\>");
    }
    EXPECT_FALSE(Regex::compile(Regex::escapedPattern("a.b"))->matches("axb"));
}

TEST(Regex, ReplacingAtKnownStartsMatchesAFullScan) {
    struct Case {
        const char* pattern;
        unsigned options;
        std::u16string subject;
        const char16_t* templ;
    };
    const std::vector<Case> cases = {
        {R"(\b([\p{L}']+)(?:\s+\1\b)+)", Regex::CaseInsensitive, u"the The cat cat's dog dog", u"$1"},
        {R"((?<=a)b)", Regex::None, u"ab cb ab", u"[$0]"},
        {R"(^x)", Regex::None, u"x x x", u"y"},          // ^ only at the very start
        {R"(\bis\b)", Regex::None, u"this is his island", u"IS"},
        {R"(x*)", Regex::None, u"axxb", u"-"},           // empty matches
        {R"(\s+([,.]))", Regex::None, u"a , b  .", u"$1\\$"},
        {R"((\p{Han})-\s+)", Regex::None, u"中- 文- x- \xD840\xDC00- y", u"$1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto re = Regex::cached(c.pattern, c.options);
        std::vector<std::size_t> everywhere(c.subject.size() + 1);
        for (std::size_t k = 0; k < everywhere.size(); ++k) everywhere[k] = k;
        const std::u16string full = re->replaceAllUtf16(c.subject, c.templ);
        EXPECT_EQ(re->replaceAtStartsUtf16(c.subject, everywhere, c.templ), full);
        EXPECT_EQ(re->replaceAtStartsUtf16(c.subject, {}, c.templ), c.subject);
    }
    // Starts that are not tried are not matched, but look-behind still sees the text before them.
    auto re = Regex::cached(R"((?<=a)b)");
    EXPECT_EQ(re->replaceAtStartsUtf16(u"ab ab", {4}, u"X"), u"ab aX");
    EXPECT_EQ(Regex::cached("(")->replaceAtStartsUtf16(u"((", {0, 1}, u"x"), u"((");
}

TEST(Regex, CachedPatternsAreSharedAndSafeAcrossThreads) {
    auto a = Regex::cached(R"(\p{Han}+)");
    EXPECT_EQ(a.get(), Regex::cached(R"(\p{Han}+)").get());
    EXPECT_NE(a.get(), Regex::cached(R"(\p{Han}+)", Regex::CaseInsensitive).get());
    EXPECT_NE(a.get(), Regex::compile(R"(\p{Han}+)").get());

    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&results, t] {
            for (int i = 0; i < 200; ++i) {
                results[t] = Regex::cached(R"((\p{Han})([A-Za-z0-9]))")->replaceAll("用API调用", "$1 $2");
            }
        });
    }
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(r, "用 API调用");
}

}  // namespace
}  // namespace murmurly
