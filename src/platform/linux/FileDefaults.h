#pragma once
// Per-user defaults kept as a small JSON object in a file of the settings directory.

#include <filesystem>

#include "base/Json.h"
#include "platform/Defaults.h"

namespace murmurly::platform {

class FileDefaults : public Defaults {
public:
    explicit FileDefaults(std::filesystem::path file) : file_(std::move(file)) {}

    std::optional<bool> boolValue(const std::string& key) override;
    void setBool(const std::string& key, bool value) override;
    std::optional<std::string> stringValue(const std::string& key) override;
    void setString(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;

private:
    json::Json read() const;
    void store(const json::Json& object);
    std::filesystem::path file_;
};

}  // namespace murmurly::platform
