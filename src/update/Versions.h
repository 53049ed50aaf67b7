#pragma once
// Dotted version numbers: which release is newer, and whether this system is recent enough. On
// Linux the system version that decides whether a binary runs is the C library's (glibc).

#include <optional>
#include <string>
#include <string_view>

namespace murmurly::update {

class Versions {
public:
    // "1.10" is newer than "1.9"; "1.2" is not newer than "1.2.0". Pieces that are not decimal
    // numbers count as 0.
    static bool isNewer(std::string_view a, std::string_view than);
    // An absent minimum is satisfied; otherwise its first three pieces must not exceed the system's.
    static bool osSatisfies(const std::optional<std::string>& minOS, std::string_view systemVersion);
    // The running C library's version ("2.36").
    static std::string runningSystemVersion();
};

}  // namespace murmurly::update
