#pragma once
// The per-user defaults store (a small key-value store of the application's own flags).

#include <optional>
#include <string>

namespace murmurly::platform {

class Defaults {
public:
    virtual ~Defaults() = default;
    virtual std::optional<bool> boolValue(const std::string& key) = 0;
    virtual void setBool(const std::string& key, bool value) = 0;
    virtual std::optional<std::string> stringValue(const std::string& key) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void remove(const std::string& key) = 0;
};

}  // namespace murmurly::platform
