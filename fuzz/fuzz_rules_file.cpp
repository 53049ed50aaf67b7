// "replacements.json": any bytes decode to rules or an error value (nothing throws); decoded rules
// written and read back are the same rules (dates to the microsecond: they travel as seconds in
// a double).
#include <chrono>

#include "FuzzCheck.h"
#include "text/ReplacementStore.h"

using murmurly::ReplacementRule;
using murmurly::ReplacementStore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    auto decoded = ReplacementStore::decode(murmurly::fuzz::bytes(data, size), now);
    if (!decoded) {
        FUZZ_REQUIRE(!decoded.message().empty());
        return 0;
    }
    const std::vector<ReplacementRule>& rules = decoded.value();
    for (const ReplacementRule& rule : rules) FUZZ_REQUIRE(!rule.id.empty());
    const std::string written = ReplacementStore::encode(rules);
    auto reread = ReplacementStore::decode(written, now);
    FUZZ_REQUIRE(reread.ok());
    FUZZ_REQUIRE(reread.value().size() == rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        ReplacementRule a = rules[i];
        const ReplacementRule& b = reread.value()[i];
        FUZZ_REQUIRE(std::chrono::abs(a.created - b.created) <= std::chrono::microseconds(1));
        a.created = b.created;
        FUZZ_REQUIRE(a == b);
    }
    return 0;
}
