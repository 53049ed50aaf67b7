#pragma once
// The signed-in account as stored on this computer: the bearer token and, once fetched, the
// e-mail, in "account.json" in the settings directory (owner-only: it holds the token).

#include <filesystem>
#include <optional>
#include <string>

#include "base/Result.h"

namespace murmurly {

struct CloudAccount {
    std::string token;
    std::optional<std::string> email;

    static constexpr const char* kFileName = "account.json";
    // Bearer tokens the service issues begin with this.
    static constexpr const char* kTokenPrefix = "kq_";

    // None when the file is missing, unreadable or holds no token.
    static std::optional<CloudAccount> load(const std::filesystem::path& settingsDir);
    Status save(const std::filesystem::path& settingsDir) const;
    static void remove(const std::filesystem::path& settingsDir);

    bool operator==(const CloudAccount&) const = default;
};

}  // namespace murmurly
