// The cleanup chain and the phantom test on any bytes, valid UTF-8 or not: the chain gives one
// line of valid UTF-8 and makes nothing from a blank transcript. The chain as a whole is not
// idempotent (each step runs once, so "a . , b" gives "A., b" and only a second pass "A. B");
// the steps that are (capitals, full-width punctuation, Chinese/Latin spacing, the phantom key)
// are checked to be.
#include "FuzzCheck.h"
#include "base/Unicode.h"
#include "text/TextFilters.h"

namespace TextFilters = murmurly::TextFilters;
namespace unicode = murmurly::unicode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = murmurly::fuzz::bytes(data, size);

    const std::string cleaned = TextFilters::cleanTranscript(text);
    FUZZ_REQUIRE(cleaned.find('\n') == std::string::npos);
    FUZZ_REQUIRE(unicode::isValidUtf8(cleaned));
    if (unicode::trimWhitespaceAndNewlines(unicode::repairUtf8(text)).empty()) FUZZ_REQUIRE(cleaned.empty());

    const std::string spaced = TextFilters::spaceBetweenHanAndLatin(text);
    FUZZ_REQUIRE(TextFilters::spaceBetweenHanAndLatin(spaced) == spaced);

    const std::string key = TextFilters::phantomKey(text);
    FUZZ_REQUIRE(TextFilters::phantomKey(key) == key);

    const std::vector<std::string> glossary = {"Murmurly", "Kubernetes", "Zoë"};
    (void)TextFilters::isPhantom(text, std::nullopt, glossary);
    (void)TextFilters::isPhantom(text, 0.0001, glossary);
    (void)TextFilters::isGlossaryEcho(text, glossary);
    const std::string capitals = TextFilters::capitalizeSentences(text);
    FUZZ_REQUIRE(TextFilters::capitalizeSentences(capitals) == capitals);
    const std::string fullWidth = TextFilters::fullWidthPunctuationAfterHan(text);
    FUZZ_REQUIRE(TextFilters::fullWidthPunctuationAfterHan(fullWidth) == fullWidth);
    (void)TextFilters::dropHesitationDashes(text);
    (void)TextFilters::stripChineseFillers(text);
    return 0;
}
