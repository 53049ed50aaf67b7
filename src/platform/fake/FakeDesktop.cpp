#include "platform/fake/FakeDesktop.h"

namespace murmurly::platform {

std::optional<bool> FakeDefaults::boolValue(const std::string& key) {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second == "1";
}

std::optional<std::string> FakeDefaults::stringValue(const std::string& key) {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

}  // namespace murmurly::platform
