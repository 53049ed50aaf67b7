// The update feed ("appcast.json"): any body is an UpdateInfo or an error value with the reason;
// a release read from it, written back as a feed, reads the same; version comparison is a strict
// order on whatever the feed carries.
#include "FuzzCheck.h"
#include "base/Json.h"
#include "update/UpdateInfo.h"
#include "update/Versions.h"

using murmurly::update::UpdateInfo;
using murmurly::update::Versions;
namespace json = murmurly::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto info = UpdateInfo::decode(murmurly::fuzz::bytes(data, size));
    if (!info) {
        FUZZ_REQUIRE(!info.message().empty());
        return 0;
    }
    json::Json feed = {{"version", info->version}, {"url", info->url}, {"sha256", info->sha256},
                       {"signature", info->signature}};
    if (info->build) feed["build"] = *info->build;
    if (info->minOS) feed["minOS"] = *info->minOS;
    if (info->notes) feed["notes"] = *info->notes;
    auto again = UpdateInfo::decode(json::compact(feed));
    FUZZ_REQUIRE(again.ok());
    FUZZ_REQUIRE(again->version == info->version && again->url == info->url && again->sha256 == info->sha256 &&
                 again->signature == info->signature && again->build == info->build &&
                 again->minOS == info->minOS && again->notes == info->notes);

    const std::string other = info->minOS.value_or("1.0");
    FUZZ_REQUIRE(!Versions::isNewer(info->version, info->version));
    FUZZ_REQUIRE(!(Versions::isNewer(info->version, other) && Versions::isNewer(other, info->version)));
    (void)Versions::osSatisfies(info->minOS, "2.36");
    return 0;
}
