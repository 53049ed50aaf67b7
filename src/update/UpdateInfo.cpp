#include "update/UpdateInfo.h"

#include "base/Json.h"

namespace murmurly::update {

Result<UpdateInfo> UpdateInfo::decode(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed) return parsed.error();
    const json::Json& j = *parsed;
    if (!j.is_object()) return Error{"not a JSON object"};

    UpdateInfo info;
    // Required strings: missing and mistyped are told apart, which helps whoever writes the feed.
    const auto required = [&j](const char* key, std::string& out) -> std::optional<Error> {
        if (!j.contains(key)) return Error{std::string("no \"") + key + "\""};
        auto value = json::getString(j, key);
        if (!value) return Error{std::string("\"") + key + "\" is not a string"};
        out = std::move(*value);
        return std::nullopt;
    };
    const auto optional = [&j](const char* key, std::optional<std::string>& out) -> std::optional<Error> {
        if (!j.contains(key) || j[key].is_null()) return std::nullopt;
        out = json::getString(j, key);
        if (!out) return Error{std::string("\"") + key + "\" is not a string"};
        return std::nullopt;
    };
    for (auto& [key, field] : {std::pair{"version", &info.version}, std::pair{"url", &info.url},
                               std::pair{"sha256", &info.sha256}, std::pair{"signature", &info.signature}}) {
        if (auto e = required(key, *field)) return *e;
    }
    if (auto e = optional("minOS", info.minOS)) return *e;
    if (auto e = optional("notes", info.notes)) return *e;
    if (j.contains("build") && !j["build"].is_null()) {
        info.build = json::getInteger(j, "build");
        if (!info.build) return Error{"\"build\" is not an integer"};
    }
    return info;
}

}  // namespace murmurly::update
