#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/WavFile.h"
#include "base/Regex.h"
#include "base/Unicode.h"
#include "settings/Config.h"
#include "test_support/TempDir.h"
#include "text/TextFilters.h"

namespace murmurly {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

void expectAll(const std::vector<Case>& cases, std::string (*filter)(std::string_view)) {
    for (const auto& c : cases) {
        EXPECT_EQ(filter(c.input), c.expected) << "input: " << c.input;
    }
}

std::string clean(std::string_view text) { return TextFilters::cleanTranscript(text); }

TEST(CleanTranscript, RunsTheWholeChain) {
    expectAll(
        {
            {"um, so we uh went to the the st- store", "So we went to the store"},
            {"um, so we uh went", "So we went"},
            {"Ummm, hmm, mhm, I mean erm it", "I mean it"},
            {"the the cat", "The cat"},
            {"The the THE cat", "The cat"},
            {"that that is", "That that is"},
            {"he had had enough", "He had had enough"},
            {"I, I, I think", "I think"},
            {"i think i can", "I think I can"},
            {"we went to the st- store", "We went to the store"},
            {"\xE4\xB8\xAD\xE6\x96\x87- \xE6\xB5\x8B\xE8\xAF\x95", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"},
            {"hello ,world", "Hello,world"},
            {"a,, ,b", "A, b"},
            {", , start", "Start"},
            {"first line\nsecond line\r\n  third", "First line second line third"},
            {"  padded\t", "Padded"},
            {"嗯，我觉得那个，还行", "我觉得那个，还行"},
            {"好的。那个，我们走", "好的。我们走"},
            {"你好, 世界", "你好，世界"},
            {"价格3.5元", "价格3.5元"},
            {"hello e.g. this works! yes", "Hello e.g. this works! Yes"},
            {"ok. e.g. this", "Ok. E.g. this"},
            {"", ""},
            {"um", ""},
        },
        clean);
}

TEST(CleanTranscript, LeavesTheTextAloneWhenCleanupIsOff) {
    test::TempDir dir;
    Config::Options options;
    options.home = dir.path();
    options.environment = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "HUSHNOTE_HOME") return (dir.path() / "settings").string();
        return std::nullopt;
    };
    Config config(std::move(options));
    const std::string raw = "  um, the the\n cat \n";
    EXPECT_EQ(TextFilters::cleanTranscript(raw, config), "The cat");
    config.setFlag("CLEANUP", false);
    EXPECT_EQ(TextFilters::cleanTranscript(raw, config), raw);
    EXPECT_EQ(TextFilters::cleanTranscript("a\xFF", config), "a\xEF\xBF\xBD");
}

TEST(CleanTranscript, SurvivesHostileInput) {
    const std::vector<std::string> inputs = {
        "um \xED\xA0\x80 the the \xFF\xFE x",        // encoded surrogate and stray bytes
        std::string("nul") + std::string(1, '\0') + " and \x01\x1B[31m codes",
        "$1 \\ $0 (?i) [a-z]+ \\p{Han} \\1",
        std::string(5000, '-') + " " + std::string(5000, ','),
        "\xE2\x80\xA8\xE2\x80\xA9\xC2\x85",
    };
    for (const auto& input : inputs) {
        const std::string out = clean(input);
        EXPECT_TRUE(unicode::isValidUtf8(out)) << input;
        EXPECT_EQ(out.find('\n'), std::string::npos);
    }
    EXPECT_EQ(clean("$1 \\ go"), "$1 \\ go");

    std::string huge;
    for (int i = 0; i < 20000; ++i) huge += i % 7 == 0 ? "um the the 中文- 测试, " : "word ";
    const std::string out = clean(huge);
    EXPECT_TRUE(unicode::isValidUtf8(out));
    EXPECT_EQ(out.find("the the"), std::string::npos);
}

// The chain tries its costliest patterns only where a match can start; this reference runs every
// pattern over the whole text, and both must agree on any input.
std::string referenceChain(std::string_view text) {
    const unsigned ci = Regex::CaseInsensitive;
    auto step = [](const std::string& t, const char* pattern, unsigned options, const char* templ) {
        return Regex::cached(pattern, options)->replaceAll(t, templ);
    };
    std::string out = step(std::string(text), R"((\p{Han})-\s+)", 0, "$1");
    out = step(out, R"(\b[\p{L}&&[^\p{Han}]]+-\s+)", ci, " ");
    out = step(out, R"(\b(?:u+h+|u+m+|e+r+|a+h+|h+m+|m+h+m+|erm|mm+)\b,?)", ci, "");
    out = step(out, R"((^|[。！？，、；：,.!?;:\s])[嗯呃额]+[，,、]?\s*)", 0, "$1");
    out = step(out, R"((^|[。！？，,.!?;；])\s*(?:那个|就是说|怎么说呢|然后那个)[，,]\s*)", 0, "$1");
    out = step(out, R"(([。！？.!?])[，,]+)", 0, "$1");
    out = step(out, R"(^[，,、\s]+)", 0, "");
    out = step(out, R"(\b([\p{L}']+)(?:\s*,\s*\1\b)+)", ci, "$1");
    out = step(out, R"(\b(?!(?:that|had)\b)([\p{L}']+)(?:\s+\1\b)+)", ci, "$1");
    out = step(out, R"(\s+)", ci, " ");
    out = step(out, R"(\s+([,.;:!?]))", ci, "$1");
    out = step(out, R"((?:,\s*){2,})", ci, ", ");
    out = step(out, R"(^[\s,]+)", ci, "");
    out = step(out, R"(\bi\b)", 0, "I");
    out = TextFilters::fullWidthPunctuationAfterHan(out);
    return TextFilters::capitalizeSentences(unicode::trimWhitespaceAndNewlines(out));
}

TEST(CleanTranscript, AgreesWithAFullScanOfEveryPattern) {
    const std::vector<std::string> tokens = {
        "the", "The", "THE", "that", "had", "i", "I", "it's", "it's", "'tis", "don't", "o'", "a", "an",
        "st-", "re-", "well-", "-", " - ", "中-", "中文", "测试", "嗯", "呃", "额额", "那个", "就是说", "然后",
        "然后那个", "怎么说呢", "。", "，", "、", "！", "；",
        ",", ", ", " ,", ".", "!", "?", ";", ":", "um", "Uhh", "erm", "mm", "hmm", "strasse", "STRASSE",
        "stra\xC3\x9F" "e", "\xC3\xA9t\xC3\xA9", "e\xCC\x81t\xCC\x81", "\xF0\x9F\x98\x80", "\xF0\xA0\x80\x80",
        "\xF0\x9D\x90\x80", "K", "\xE2\x84\xAA", "k", "\xC5\xBF", "s", "ss", " ", "  ", "\t", "\n", "\xC2\xA0",
        "\xE3\x80\x80", "\xC2\x85", "_", "3", "x2", "e.g.", "U.S.", "API", "\xE2\x80\x99", "'",
    };
    std::mt19937 random(20261212);
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    std::uniform_int_distribution<int> length(1, 24);
    std::uniform_int_distribution<int> coin(0, 2);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int n = length(random);
        for (int k = 0; k < n; ++k) {
            const std::string& token = tokens[pick(random)];
            text += token;
            // Repeat a token now and then, in varying case and with varying separators.
            if (coin(random) == 0) text += (coin(random) == 0 ? ", " : " ") + (coin(random) == 0 ? unicode::toUpper(token) : token);
            if (coin(random) != 0) text += " ";
        }
        ASSERT_EQ(clean(text), referenceChain(text)) << "input: " << text;
    }
}

TEST(TextFilters, StripsChineseFillers) {
    expectAll(
        {
            {"嗯嗯，好的", "好的"},
            {"嗯，我觉得那个，还行", "我觉得那个，还行"},
            {"好。呃，我们走", "好。我们走"},
            {"好 额、 走", "好 走"},
            {"我们呃，去吧", "我们呃，去吧"},  // inside a word it is not a hesitation
            {"然后那个，我们走", "我们走"},
            {"好的！就是说，明天", "好的！明天"},
            {"好的。，继续", "好的。继续"},
            {"， 、开始", "开始"},
        },
        TextFilters::stripChineseFillers);
}

TEST(TextFilters, PunctuationAfterChineseBecomesFullWidth) {
    expectAll(
        {
            {"你好, 世界", "你好，世界"},
            {"真的?", "真的？"},
            {"好!好;好:好", "好！好；好：好"},
            {"中文, English", "中文， English"},
            {"OK, 好", "OK, 好"},
            {"价格3.5元", "价格3.5元"},
            {"完了.", "完了."},
            {"plain, ascii?", "plain, ascii?"},
        },
        TextFilters::fullWidthPunctuationAfterHan);
    EXPECT_TRUE(TextFilters::isHan("\xE4\xB8\xAD"));
    EXPECT_TRUE(TextFilters::isHan("\xF0\xA0\x80\x80"));  // U+20000, outside the BMP
    EXPECT_FALSE(TextFilters::isHan("\xE3\x81\x82"));     // hiragana
    EXPECT_FALSE(TextFilters::isHan("a"));
}

TEST(TextFilters, SpacesChineseFromAsciiLettersAndDigits) {
    expectAll(
        {
            {"用API调用", "用 API 调用"},
            {"50%的", "50% 的"},
            {"中a中", "中 a 中"},
            {"第3次", "第 3 次"},
            {"中文 English", "中文 English"},
            {"é中", "é中"},
            {"%中", "% 中"},
            {"中%", "中%"},
        },
        TextFilters::spaceBetweenHanAndLatin);
}

TEST(TextFilters, CapitalizesSentenceStarts) {
    expectAll(
        {
            {"hi! how are you? fine. ok", "Hi! How are you? Fine. Ok"},
            {"2 apples. 'quoted' word. next", "2 apples. 'quoted' word. Next"},
            {"pi is 3.14 ok", "Pi is 3.14 ok"},
            {"wait... what", "Wait... what"},
            {"mr. smith", "Mr. Smith"},
            {"the U.S. army", "The U.S. army"},
            {"\xC3\xA9mile est l\xC3\xA0. \xC3\xA7" "a va", "\xC3\x89mile est l\xC3\xA0. \xC3\x87" "a va"},
            {"\"quoted\" start", "\"quoted\" start"},
            {"end.\nnext", "End.\nNext"},
            {"ok.", "Ok."},
            {"中文。english", "中文。english"},
        },
        TextFilters::capitalizeSentences);
}

TEST(TextFilters, DottedAbbreviations) {
    const auto chars = unicode::characters("ok e.g. Mr. x.");
    // indices: o0 k1 _2 e3 .4 g5 .6 _7 M8 r9 .10 _11 x12 .13
    EXPECT_FALSE(TextFilters::isDottedAbbreviation(chars, 0));
    EXPECT_TRUE(TextFilters::isDottedAbbreviation(chars, 6));
    EXPECT_FALSE(TextFilters::isDottedAbbreviation(chars, 10));
    EXPECT_FALSE(TextFilters::isDottedAbbreviation(chars, 13));
    EXPECT_FALSE(TextFilters::isDottedAbbreviation({}, 3));
}

TEST(Phantom, KeysAreNormalised) {
    EXPECT_EQ(TextFilters::phantomKey("Thank you."), "thankyou");
    EXPECT_EQ(TextFilters::phantomKey("  Bye-bye! "), "byebye");
    EXPECT_EQ(TextFilters::phantomKey("谢谢观看！"), "谢谢观看");
    EXPECT_EQ(TextFilters::phantomKey("Subtitles by the Amara.org community"), "subtitlesbytheamaraorgcommunity");
    EXPECT_EQ(TextFilters::phantomKey("Caf\xC3\xA9 \xE2\x84\x96 2"), "caf\xC3\xA9" "2");  // symbols go
    EXPECT_EQ(TextFilters::phantomKey("..."), "");
    ASSERT_EQ(TextFilters::alwaysPhantom().size(), 10u);
    ASSERT_EQ(TextFilters::quietPhantom().size(), 14u);
    for (const auto* set : {&TextFilters::alwaysPhantom(), &TextFilters::quietPhantom()}) {
        for (const auto& key : *set) EXPECT_EQ(TextFilters::phantomKey(key), key);
    }
}

TEST(Phantom, DecisionsAcrossLoudness) {
    const std::vector<std::string> glossary = {"Kubernetes", "Grafana", "Prometheus"};
    struct Decision {
        std::string text;
        std::optional<double> rms;
        bool phantom;
    };
    const std::vector<Decision> cases = {
        {"Thank you.", 0.004, true},
        {"Thank you.", 0.01, false},
        {"Thank you.", 0.005, false},  // not below the threshold
        {"Thank you.", std::nullopt, false},
        {"谢谢观看！", 0.001, true},
        {"Thank you for the report.", 0.001, false},
        {"字幕由Amara.org社区提供", 0.5, true},
        {"Subtitles by the Amara.org community", std::nullopt, true},
        {"请不吝点赞 订阅 转发 打赏支持明镜与点点栏目", 0.2, true},
        {"", 0.0, false},
        {"...", 0.0, false},
        {"Kubernetes, Grafana and Prometheus.", 0.003, true},
        {"Kubernetes, Grafana and Prometheus.", 0.02, false},
        {"Kubernetes, Grafana and Prometheus.", std::nullopt, false},
        {"Kubernetes and Grafana.", 0.003, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextFilters::isPhantom(c.text, c.rms, glossary), c.phantom)
            << c.text << " at " << (c.rms ? std::to_string(*c.rms) : "none");
    }
}

TEST(Phantom, GlossaryEchoMatchesLongestTermsFirst) {
    const std::vector<std::string> terms = {"Go", "Golang", "Rust", "Zig"};
    EXPECT_TRUE(TextFilters::isGlossaryEcho("Golang, Rust or Zig", terms));
    EXPECT_TRUE(TextFilters::isGlossaryEcho("golang、rust和zig。", terms));
    EXPECT_FALSE(TextFilters::isGlossaryEcho("Golang, Rust and Zig are fine", terms));
    EXPECT_FALSE(TextFilters::isGlossaryEcho("Golang, Rust", terms));
    EXPECT_FALSE(TextFilters::isGlossaryEcho("Golang, Rust, Zig", {"Golang", "Rust"}));
    EXPECT_FALSE(TextFilters::isGlossaryEcho("Golang Golang Golang", terms));
}

TEST(Phantom, LoudestWindowRms) {
    std::vector<std::int16_t> samples(16000, 0);
    for (std::size_t k = 1600; k < 2400; ++k) samples[k] = 16384;  // one aligned 50 ms window at 0.5
    samples[100] = 3277;
    auto rms = TextFilters::loudestWindowRMS(WavFile::write(samples, 16000));
    ASSERT_TRUE(rms);
    EXPECT_DOUBLE_EQ(*rms, 0.5);

    // A short last window is averaged over its own length.
    std::vector<std::int16_t> tail(810, 0);
    for (std::size_t k = 800; k < 810; ++k) tail[k] = -16384;
    rms = TextFilters::loudestWindowRMS(WavFile::write(tail, 16000));
    ASSERT_TRUE(rms);
    EXPECT_DOUBLE_EQ(*rms, 0.5);

    // The window follows the sample rate: 400 samples at 8 kHz.
    std::vector<std::int16_t> eight(800, 0);
    for (std::size_t k = 0; k < 400; ++k) eight[k] = k < 200 ? 16384 : 0;
    rms = TextFilters::loudestWindowRMS(WavFile::write(eight, 8000));
    ASSERT_TRUE(rms);
    EXPECT_NEAR(*rms, std::sqrt(0.125), 1e-12);

    EXPECT_FALSE(TextFilters::loudestWindowRMS(WavFile::write({}, 16000)));
    EXPECT_FALSE(TextFilters::loudestWindowRMS("not a wav file at all, just text"));
    EXPECT_FALSE(TextFilters::loudestWindowRMS(""));
}

}  // namespace
}  // namespace murmurly
