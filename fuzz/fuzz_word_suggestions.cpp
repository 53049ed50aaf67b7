// The word-suggestion reply and the words in its answer, any bytes. The input is the words already
// in the dictionary, one a line, a line "====", and the answer (the model's message content);
// the first byte of the answer also picks the HTTP status of a reply whose body is the answer
// itself. Nothing throws; every word that comes back is trimmed, non-empty, at most
// kMaxWordLength characters, free of line breaks, controls and angle brackets, not in the
// dictionary and not twice (both without regard to case), and there are at most kLimit of them;
// a reply gives words or a message, never an empty list.
#include <exception>
#include <set>

#include "FuzzCheck.h"
#include "base/Json.h"
#include "base/Unicode.h"
#include "text/WordSuggester.h"

using murmurly::WordSuggester;
namespace unicode = murmurly::unicode;
namespace json = murmurly::json;

namespace {

void checkWords(const std::vector<std::string>& words, const std::vector<std::string>& existing) {
    FUZZ_REQUIRE(words.size() <= WordSuggester::kLimit);
    std::set<std::string> known;
    for (const auto& word : existing) known.insert(unicode::toLower(word));
    for (const auto& word : words) {
        FUZZ_REQUIRE(!word.empty());
        FUZZ_REQUIRE(word == unicode::trimWhitespaceAndNewlines(word));
        FUZZ_REQUIRE(unicode::characterCount(word) <= WordSuggester::kMaxWordLength);
        FUZZ_REQUIRE(unicode::isValidUtf8(word));
        FUZZ_REQUIRE(word.find_first_of("\n\r<>") == std::string::npos);
        FUZZ_REQUIRE(known.insert(unicode::toLower(word)).second);
    }
}

void checkOutcome(const WordSuggester::Outcome& outcome, const std::vector<std::string>& existing) {
    if (const auto* words = std::get_if<std::vector<std::string>>(&outcome)) {
        FUZZ_REQUIRE(!words->empty());
        checkWords(*words, existing);
    } else {
        FUZZ_REQUIRE(!std::get<WordSuggester::Failure>(outcome).message.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto sections = murmurly::fuzz::split(murmurly::fuzz::bytes(data, size), "\n====\n");
    const std::string_view answer = sections.size() > 1 ? sections[1] : sections[0];
    std::vector<std::string> existing;
    if (sections.size() > 1) {
        for (const auto line : murmurly::fuzz::split(sections[0], "\n")) existing.emplace_back(line);
    }

    try {
        const auto words = WordSuggester::parse(answer, existing);
        checkWords(words, existing);
        // Filtering what passed the filter changes nothing.
        FUZZ_REQUIRE(WordSuggester::filter(words, existing) == words);
        // The lines of the answer as candidates of their own.
        std::vector<std::string> lines;
        for (const auto line : murmurly::fuzz::split(answer, "\n")) lines.emplace_back(line);
        checkWords(WordSuggester::filter(lines, existing), existing);

        murmurly::platform::HttpResponse raw;
        raw.status = answer.empty() ? 200 : 100 + static_cast<std::uint8_t>(answer[0]) * 2;
        raw.body = std::string(answer);
        checkOutcome(WordSuggester::readReply(raw, existing), existing);

        murmurly::platform::HttpResponse wrapped;
        wrapped.status = 200;
        wrapped.body = json::compact(json::Json{
            {"choices", json::Json::array({json::Json{{"message", {{"content", unicode::repairUtf8(answer)}}}}})}});
        const auto outcome = WordSuggester::readReply(wrapped, existing);
        checkOutcome(outcome, existing);
        if (unicode::isValidUtf8(answer)) {
            if (const auto* got = std::get_if<std::vector<std::string>>(&outcome)) FUZZ_REQUIRE(*got == words);
            else FUZZ_REQUIRE(words.empty());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        FUZZ_REQUIRE(false);
    }
    return 0;
}
