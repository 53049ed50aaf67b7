#include "cloud/CloudMerge.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <vector>

#include "base/Json.h"
#include "base/Unicode.h"

namespace murmurly::CloudMerge {

namespace {

using json::Json;

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

struct Assignment {
    std::string key;
    std::string value;
};

// A line that assigns: not a comment (after trimming) and holding "=".
std::optional<Assignment> assignment(const std::string& line) {
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(line);
    if (trimmed.empty() || trimmed[0] == '#') return std::nullopt;
    const std::size_t eq = trimmed.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return Assignment{unicode::trimWhitespaceAndNewlines(std::string_view(trimmed).substr(0, eq)),
                      unicode::trimWhitespaceAndNewlines(std::string_view(trimmed).substr(eq + 1))};
}

std::optional<Json> parse(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed.value());
}

bool isArrayOfObjects(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

// The rules list of either layout: {"rules": [...]} or a bare array.
std::optional<Json> rulesList(std::string_view text) {
    auto value = parse(text);
    if (!value) return std::nullopt;
    if (value->is_object()) {
        const Json* rules = json::getArray(*value, "rules");
        if (rules && isArrayOfObjects(*rules)) return *rules;
        return std::nullopt;
    }
    if (isArrayOfObjects(*value)) return std::move(*value);
    return std::nullopt;
}

std::optional<Json> objectArray(std::string_view text) {
    auto value = parse(text);
    if (!value || !isArrayOfObjects(*value)) return std::nullopt;
    return std::move(*value);
}

// Remote entries first; then each local entry whose lower-cased `key` string is new.
Json unionByLowerCasedKey(const Json& local, const Json& remote, const char* key) {
    Json merged = remote;
    std::set<std::string> seen;
    for (const Json& r : remote) {
        if (auto k = json::getString(r, key)) seen.insert(unicode::toLower(*k));
    }
    for (const Json& l : local) {
        auto k = json::getString(l, key);
        if (!k) continue;
        if (seen.insert(unicode::toLower(*k)).second) merged.push_back(l);
    }
    return merged;
}

std::string decimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<std::string> identity(const Json& entry) {
    auto date = json::getNumber(entry, "date");
    auto text = json::getString(entry, "text");
    if (!date || !text) return std::nullopt;
    return decimal(*date) + "|" + *text;
}

}  // namespace

std::string merge(std::string_view kind, std::string_view local, std::string_view remote) {
    std::optional<std::string> merged;
    if (kind == "env") return env(local, remote);
    if (kind == "replacements") merged = replacements(local, remote);
    else if (kind == "vocabulary") merged = vocabulary(local, remote);
    else if (kind == "history") merged = history(local, remote, kHistoryCap);
    else return std::string(remote);
    return merged ? std::move(*merged) : std::string(local);
}

std::string env(std::string_view local, std::string_view remote) {
    std::map<std::string, std::string> remoteValues;
    std::vector<std::string> remoteKeys;
    for (const std::string& line : splitLines(remote)) {
        auto a = assignment(line);
        if (!a || a->key.empty()) continue;
        if (remoteValues.find(a->key) == remoteValues.end()) remoteKeys.push_back(a->key);
        remoteValues[a->key] = a->value;
    }

    std::vector<std::string> out;
    std::set<std::string> seenLocally;
    for (const std::string& line : splitLines(local)) {
        auto a = assignment(line);
        if (!a || a->key.empty()) {
            out.push_back(line);
            continue;
        }
        seenLocally.insert(a->key);
        const auto remoteValue = remoteValues.find(a->key);
        if (remoteValue != remoteValues.end() && !remoteValue->second.empty() && remoteValue->second != a->value) {
            out.push_back(a->key + "=" + remoteValue->second);
        } else {
            out.push_back(line);
        }
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    for (const std::string& key : remoteKeys) {
        if (!seenLocally.count(key)) out.push_back(key + "=" + remoteValues[key]);
    }
    std::string text;
    for (const std::string& line : out) {
        text += line;
        text += '\n';
    }
    if (text.empty()) text = "\n";
    return text;
}

std::optional<std::string> replacements(std::string_view local, std::string_view remote) {
    auto localRules = rulesList(local);
    auto remoteRules = rulesList(remote);
    if (!localRules || !remoteRules) return std::nullopt;
    Json document = Json::object();
    document["version"] = 1;
    document["rules"] = unionByLowerCasedKey(*localRules, *remoteRules, "from");
    return json::pretty(document);
}

std::optional<std::string> vocabulary(std::string_view local, std::string_view remote) {
    auto localWords = objectArray(local);
    auto remoteWords = objectArray(remote);
    if (!localWords || !remoteWords) return std::nullopt;
    return json::pretty(unionByLowerCasedKey(*localWords, *remoteWords, "text"));
}

std::optional<std::string> history(std::string_view local, std::string_view remote, std::size_t cap) {
    auto localEntries = objectArray(local);
    auto remoteEntries = objectArray(remote);
    if (!localEntries || !remoteEntries) return std::nullopt;

    std::vector<Json> merged(remoteEntries->begin(), remoteEntries->end());
    std::set<std::string> seen;
    for (const Json& r : *remoteEntries) {
        if (auto id = identity(r)) seen.insert(*id);
    }
    for (const Json& l : *localEntries) {
        auto id = identity(l);
        if (id && seen.insert(*id).second) merged.push_back(l);
    }
    auto dateOf = [](const Json& e) { return json::getNumber(e, "date").value_or(0.0); };
    std::stable_sort(merged.begin(), merged.end(), [&](const Json& a, const Json& b) { return dateOf(a) > dateOf(b); });
    if (merged.size() > cap) merged.resize(cap);
    return json::pretty(Json(merged));
}

}  // namespace murmurly::CloudMerge
