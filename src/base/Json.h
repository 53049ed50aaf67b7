#pragma once
// JSON through nlohmann-json, without exceptions at the call sites. Files are written
// pretty-printed with sorted keys (nlohmann's object is an ordered std::map, so keys are sorted).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Result.h"

namespace murmurly::json {

using Json = nlohmann::json;

// Parses; invalid UTF-8 or syntax gives an Error whose message names the position.
Result<Json> parse(std::string_view text);
// Pretty-printed (2 spaces), sorted keys, invalid UTF-8 in strings replaced, final line feed.
std::string pretty(const Json& value);
// Compact, sorted keys, for request bodies.
std::string compact(const Json& value);

// Typed field reads that never throw: nullopt when the key is missing or has another type.
std::optional<std::string> getString(const Json& object, std::string_view key);
std::optional<double> getNumber(const Json& object, std::string_view key);
std::optional<std::int64_t> getInteger(const Json& object, std::string_view key);
std::optional<bool> getBool(const Json& object, std::string_view key);
const Json* getObject(const Json& object, std::string_view key);
const Json* getArray(const Json& object, std::string_view key);

}  // namespace murmurly::json
