#pragma once
// One release offered by the update feed ("appcast.json").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace murmurly::update {

struct UpdateInfo {
    std::string version;                 // dotted numbers
    std::optional<std::int64_t> build;
    std::optional<std::string> minOS;    // lowest glibc version the release runs on
    std::string url;                     // the portable archive
    std::string sha256;                  // hexadecimal
    std::string signature;               // Base64 Ed25519 signature of the archive's bytes
    std::optional<std::string> notes;

    // The Error's message is the reason a feed body is not an UpdateInfo ("no \"url\"").
    static Result<UpdateInfo> decode(std::string_view body);
};

}  // namespace murmurly::update
