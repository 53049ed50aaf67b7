// "vocabulary.json": any bytes decode to words or an error value (nothing throws); decoded words
// written and read back are the same words (dates to the microsecond: they travel as seconds in
// a double).
#include <chrono>

#include "FuzzCheck.h"
#include "text/VocabularyStore.h"

using murmurly::DictionaryWord;
using murmurly::VocabularyStore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = VocabularyStore::decode(murmurly::fuzz::bytes(data, size));
    if (!decoded) {
        FUZZ_REQUIRE(!decoded.message().empty());
        return 0;
    }
    const std::vector<DictionaryWord>& words = decoded.value();
    const std::string written = VocabularyStore::encode(words);
    auto reread = VocabularyStore::decode(written);
    FUZZ_REQUIRE(reread.ok());
    FUZZ_REQUIRE(reread.value().size() == words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        DictionaryWord a = words[i];
        const DictionaryWord& b = reread.value()[i];
        FUZZ_REQUIRE(std::chrono::abs(a.created - b.created) <= std::chrono::microseconds(1));
        a.created = b.created;
        FUZZ_REQUIRE(a == b);
    }
    // What a user types is normalised before it is stored: normalising again changes nothing.
    const auto normalized = VocabularyStore::normalized(murmurly::fuzz::bytes(data, size));
    if (normalized) {
        FUZZ_REQUIRE(!normalized->empty());
        FUZZ_REQUIRE(VocabularyStore::normalized(*normalized) == normalized);
    }
    return 0;
}
