// "history.json": any bytes decode to entries or an error value (nothing throws); decoded
// entries written and read back are the same entries (dates to the microsecond: they travel as
// seconds in a double).
#include <chrono>
#include <cmath>

#include "FuzzCheck.h"
#include "settings/HistoryStore.h"

using murmurly::HistoryEntry;
using murmurly::HistoryStore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    auto decoded = HistoryStore::decode(murmurly::fuzz::bytes(data, size), now);
    if (!decoded) {
        FUZZ_REQUIRE(!decoded.message().empty());
        return 0;
    }
    const std::vector<HistoryEntry>& entries = decoded.value();
    const std::string written = HistoryStore::encode(entries);
    auto reread = HistoryStore::decode(written, now);
    FUZZ_REQUIRE(reread.ok());
    FUZZ_REQUIRE(reread.value().size() == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const HistoryEntry& a = entries[i];
        const HistoryEntry& b = reread.value()[i];
        FUZZ_REQUIRE(a.text == b.text && a.model == b.model);
        FUZZ_REQUIRE(a.seconds == b.seconds || (std::isnan(a.seconds) && std::isnan(b.seconds)));
        FUZZ_REQUIRE(std::chrono::abs(a.date - b.date) <= std::chrono::microseconds(1));
    }
    return 0;
}
