// The settings file (".env"): any bytes parse to key=value entries, and writing the entries and
// reading them back gives the same entries; writing is a fixed point.
#include "FuzzCheck.h"
#include "settings/Config.h"

using murmurly::Config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Config::Env entries = Config::parse(murmurly::fuzz::bytes(data, size));
    for (const auto& [key, value] : entries) {
        FUZZ_REQUIRE(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
        FUZZ_REQUIRE(key.find('=') == std::string::npos);
    }
    const std::string written = Config::format(entries);
    const Config::Env reread = Config::parse(written);
    FUZZ_REQUIRE(reread == entries);
    FUZZ_REQUIRE(Config::format(reread) == written);
    return 0;
}
