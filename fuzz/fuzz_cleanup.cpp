// The cleanup chain and the phantom test on any bytes, valid UTF-8 or not: the chain gives one
// line of valid UTF-8 and is idempotent (a cleaned transcript cleaned again is unchanged), as are
// the Chinese/Latin spacing and the phantom key; nothing is made from an empty transcript.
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
    FUZZ_REQUIRE(TextFilters::cleanTranscript(cleaned) == cleaned);
    if (unicode::trimWhitespaceAndNewlines(unicode::repairUtf8(text)).empty()) FUZZ_REQUIRE(cleaned.empty());

    const std::string spaced = TextFilters::spaceBetweenHanAndLatin(text);
    FUZZ_REQUIRE(TextFilters::spaceBetweenHanAndLatin(spaced) == spaced);

    const std::string key = TextFilters::phantomKey(text);
    FUZZ_REQUIRE(TextFilters::phantomKey(key) == key);

    const std::vector<std::string> glossary = {"Murmurly", "Kubernetes", "Zoë"};
    (void)TextFilters::isPhantom(text, std::nullopt, glossary);
    (void)TextFilters::isPhantom(text, 0.0001, glossary);
    (void)TextFilters::isGlossaryEcho(text, glossary);
    (void)TextFilters::capitalizeSentences(text);
    (void)TextFilters::dropHesitationDashes(text);
    (void)TextFilters::stripChineseFillers(text);
    (void)TextFilters::fullWidthPunctuationAfterHan(text);
    return 0;
}
