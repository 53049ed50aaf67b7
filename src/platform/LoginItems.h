#pragma once
// Launch at login: one per-user entry that starts the program with its arguments.

#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace murmurly::platform {

class LoginItems {
public:
    virtual ~LoginItems() = default;
    virtual bool exists() = 0;
    // The entry's program and arguments; nullopt when it cannot be read, empty when it has none.
    virtual std::optional<std::vector<std::string>> programArguments() = 0;
    virtual Status install(const std::vector<std::string>& programArguments) = 0;
    virtual Status remove() = 0;
};

}  // namespace murmurly::platform
