// "defaults.json" (and every other JSON the program reads goes through the same json::parse): any
// bytes give a value or an error value, never an exception; an object written out pretty or
// compact reads back as the same object.
#include "FuzzCheck.h"
#include "base/Json.h"

namespace json = murmurly::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = json::parse(murmurly::fuzz::bytes(data, size));
    if (!parsed) {
        FUZZ_REQUIRE(!parsed.message().empty());
        return 0;
    }
    // The defaults file keeps only an object; anything else reads as empty defaults.
    if (!parsed->is_object()) return 0;
    auto pretty = json::parse(json::pretty(*parsed));
    FUZZ_REQUIRE(pretty.ok() && *pretty == *parsed);
    auto compact = json::parse(json::compact(*parsed));
    FUZZ_REQUIRE(compact.ok() && *compact == *parsed);
    for (const auto& [key, value] : parsed->items()) {
        (void)json::getBool(*parsed, key);
        (void)json::getString(*parsed, key);
        (void)json::getInteger(*parsed, key);
    }
    return 0;
}
