// The Polish guard on any transcript and answer, valid UTF-8 or not. The input is the transcript,
// a line "====", the answer, "====", one flags byte (bit 0: line breaks allowed, bit 1: strong),
// "====", the screen's text, "====", the dictionary words one a line. Whatever the guard accepts
// holds nothing it forbids: no line break into a one-line field, no answer much longer than
// what was said, and no more than 15 % of its words from nowhere (neither spoken, nor on screen,
// nor in the dictionary, nor, for the strong rewrite, a joining word) — so the light rewrite never
// turns a transcript without words into words. Settling the accepted answer changes no word.
#include <set>

#include "FuzzCheck.h"
#include "base/Unicode.h"
#include "text/Polish.h"

using murmurly::Polish;
namespace unicode = murmurly::unicode;

namespace {

const std::set<std::string> kJoining = {
    "a", "an", "the", "and", "or", "but", "so", "then", "also", "that", "which", "who", "because", "when",
    "while", "to", "of", "in", "on", "at", "for", "with", "from", "by", "as", "is", "are", "was", "were",
    "be", "been", "it", "its", "this", "these", "those", "there", "的", "地", "得", "了", "和", "与", "及",
    "就", "也", "但", "而", "并", "或", "把", "被", "们", "在", "这", "那"};

std::set<std::string> wordSet(std::string_view text) {
    const auto words = Polish::words(text);
    return {words.begin(), words.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto sections = murmurly::fuzz::split(murmurly::fuzz::bytes(data, size), "\n====\n");
    if (sections.size() < 2) return 0;
    const std::string_view original = sections[0];
    const std::string_view answer = sections[1];
    const std::uint8_t flags = sections.size() > 2 && !sections[2].empty() ? static_cast<std::uint8_t>(sections[2][0]) : 1;
    const bool allowNewlines = flags & 1;
    const Polish::Strength strength = (flags & 2) ? Polish::Strength::strong : Polish::Strength::light;
    const std::set<std::string> onScreen = sections.size() > 3 ? wordSet(sections[3]) : std::set<std::string>{};
    const std::set<std::string> dictionary = sections.size() > 4 ? wordSet(sections[4]) : std::set<std::string>{};

    if (!Polish::accept(original, answer, allowNewlines, strength, onScreen, dictionary)) return 0;

    const std::string trimmed = unicode::trimWhitespaceAndNewlines(answer);
    FUZZ_REQUIRE(!trimmed.empty());
    if (!allowNewlines) FUZZ_REQUIRE(trimmed.find('\n') == std::string::npos);
    FUZZ_REQUIRE(unicode::characterCount(trimmed) <=
                 static_cast<std::size_t>(static_cast<double>(unicode::characterCount(original)) * 1.3) + 20);

    const std::set<std::string> spoken = wordSet(original);
    const auto got = Polish::words(Polish::withoutListMarkers(trimmed));
    std::size_t fromNowhere = 0;
    for (const auto& word : got) {
        if (spoken.count(word) || onScreen.count(word) || dictionary.count(word)) continue;
        if (strength == Polish::Strength::strong && kJoining.count(word)) continue;
        ++fromNowhere;
    }
    FUZZ_REQUIRE(fromNowhere * 100 <= got.size() * 15);
    // Nothing said, nothing shown, no dictionary: the light rewrite gives back no word at all (the
    // strong one may add joining words, and with them its 15 % of other words, as anywhere).
    if (spoken.empty() && onScreen.empty() && dictionary.empty() && strength == Polish::Strength::light) {
        FUZZ_REQUIRE(got.empty());
    }

    // The final touch only restores a capital: the words stay those the guard let through.
    FUZZ_REQUIRE(Polish::words(Polish::settle(original, trimmed, std::nullopt)) == Polish::words(trimmed));
    return 0;
}
