// The merge rules of the synchronised files, any local and remote bytes. The input is one byte
// picking the kind ("env", "replacements", "vocabulary", "history"), then the local text, a line
// "====", the remote text. Nothing throws. A structured kind either merges into valid JSON or,
// when a side cannot be read, keeps the local text; nothing either side holds is lost (the
// history up to its cap of 200, newest first); merging a side with itself gives that side back
// (in the rules' layout), and merging the result with itself changes nothing. A settings merge
// ends with one line feed, keeps every key and takes every non-empty remote value.
#include <exception>
#include <map>
#include <set>

#include "FuzzCheck.h"
#include "base/Json.h"
#include "base/Unicode.h"
#include "cloud/CloudMerge.h"

namespace merge = murmurly::CloudMerge;
namespace unicode = murmurly::unicode;
namespace json = murmurly::json;
using json::Json;

namespace {

std::optional<Json> parsed(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return std::nullopt;
    return std::move(value.value());
}

bool isArrayOfObjects(const std::optional<Json>& value) {
    if (!value || !value->is_array()) return false;
    for (const Json& e : *value)
        if (!e.is_object()) return false;
    return true;
}

std::set<std::string> lowerKeys(const Json& list, const char* key) {
    std::set<std::string> out;
    for (const Json& e : list)
        if (auto k = json::getString(e, key)) out.insert(unicode::toLower(*k));
    return out;
}

// The settings lines that assign, as the merge reads them: key -> every value it is given.
std::multimap<std::string, std::string> assignments(std::string_view text) {
    std::multimap<std::string, std::string> out;
    for (const auto line : murmurly::fuzz::split(text, "\n")) {
        const std::string trimmed = unicode::trimWhitespaceAndNewlines(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        const std::size_t eq = trimmed.find('=');
        if (eq == std::string::npos) continue;
        std::string key = unicode::trimWhitespaceAndNewlines(std::string_view(trimmed).substr(0, eq));
        if (key.empty()) continue;
        out.emplace(std::move(key), unicode::trimWhitespaceAndNewlines(std::string_view(trimmed).substr(eq + 1)));
    }
    return out;
}

void checkEnv(std::string_view local, std::string_view remote) {
    const std::string merged = merge::env(local, remote);
    FUZZ_REQUIRE(merged == merge::merge("env", local, remote));
    FUZZ_REQUIRE(!merged.empty() && merged.back() == '\n');
    FUZZ_REQUIRE(merged == "\n" || !merged.ends_with("\n\n"));
    // The last non-empty remote value of each key is the value of that key everywhere.
    std::map<std::string, std::string> remoteLast;
    for (const auto& [key, value] : assignments(remote)) remoteLast[key] = value;
    const auto got = assignments(merged);
    for (const auto& [key, value] : remoteLast) {
        FUZZ_REQUIRE(got.count(key) > 0);
        if (value.empty()) continue;
        const auto [from, to] = got.equal_range(key);
        for (auto it = from; it != to; ++it) FUZZ_REQUIRE(it->second == value);
    }
    for (const auto& [key, value] : assignments(local)) FUZZ_REQUIRE(got.count(key) > 0);
    // After one merge with itself every key holds one value, and a second changes nothing.
    const std::string settled = merge::env(merged, merged);
    FUZZ_REQUIRE(merge::env(settled, settled) == settled);
}

void checkList(const char* kind, std::string_view local, std::string_view remote) {
    const std::string merged = merge::merge(kind, local, remote);
    const auto l = parsed(local);
    const auto r = parsed(remote);
    const bool rules = std::string_view(kind) == "replacements";
    const char* key = rules ? "from" : "text";
    auto listOf = [&](const std::optional<Json>& value) -> std::optional<Json> {
        if (rules && value && value->is_object()) {
            const Json* list = json::getArray(*value, "rules");
            if (list && isArrayOfObjects(*list)) return *list;
            return std::nullopt;
        }
        if (isArrayOfObjects(value)) return value;
        return std::nullopt;
    };
    const auto localList = listOf(l);
    const auto remoteList = listOf(r);
    if (!localList || !remoteList) {
        FUZZ_REQUIRE(merged == local);
        return;
    }
    const auto m = parsed(merged);
    FUZZ_REQUIRE(m.has_value());
    const auto list = listOf(m);
    FUZZ_REQUIRE(list.has_value());
    if (rules) FUZZ_REQUIRE(json::getInteger(*m, "version") == 1);
    // The remote list comes first, whole; then the local entries it did not name.
    FUZZ_REQUIRE(list->size() >= remoteList->size());
    for (std::size_t i = 0; i < remoteList->size(); ++i) FUZZ_REQUIRE((*list)[i] == (*remoteList)[i]);
    const auto keys = lowerKeys(*list, key);
    for (const auto& k : lowerKeys(*localList, key)) FUZZ_REQUIRE(keys.count(k));
    // With itself: the side, in the rules' layout.
    const std::string self = merge::merge(kind, local, local);
    const auto s = listOf(parsed(self));
    FUZZ_REQUIRE(s.has_value() && *s == *localList);
    FUZZ_REQUIRE(merge::merge(kind, merged, merged) == merged);
}

std::optional<std::string> identity(const Json& entry) {
    auto date = json::getNumber(entry, "date");
    auto text = json::getString(entry, "text");
    if (!date || !text) return std::nullopt;
    return json::compact(Json(*date)) + "|" + *text;
}

void checkHistory(std::string_view local, std::string_view remote) {
    const std::string merged = merge::merge("history", local, remote);
    const auto l = parsed(local);
    const auto r = parsed(remote);
    if (!isArrayOfObjects(l) || !isArrayOfObjects(r)) {
        FUZZ_REQUIRE(merged == local);
        return;
    }
    const auto m = parsed(merged);
    FUZZ_REQUIRE(isArrayOfObjects(m));
    FUZZ_REQUIRE(m->size() <= merge::kHistoryCap);
    auto dateOf = [](const Json& e) { return json::getNumber(e, "date").value_or(0.0); };
    for (std::size_t i = 1; i < m->size(); ++i) FUZZ_REQUIRE(!(dateOf((*m)[i - 1]) < dateOf((*m)[i])));
    if (l->size() + r->size() <= merge::kHistoryCap) {
        std::set<std::string> got;
        for (const Json& e : *m)
            if (auto id = identity(e)) got.insert(*id);
        for (const Json& e : *l)
            if (auto id = identity(e)) FUZZ_REQUIRE(got.count(*id));
        for (const Json& e : *r)
            if (auto id = identity(e)) FUZZ_REQUIRE(got.count(*id));
    }
    FUZZ_REQUIRE(merge::merge("history", merged, merged) == merged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr const char* kKinds[] = {"env", "replacements", "vocabulary", "history"};
    const char* kind = kKinds[data[0] % 4];
    const auto sections = murmurly::fuzz::split(murmurly::fuzz::bytes(data + 1, size - 1), "\n====\n");
    const std::string_view local = sections[0];
    const std::string_view remote = sections.size() > 1 ? sections[1] : std::string_view{};

    try {
        if (kind == std::string_view("env")) checkEnv(local, remote);
        else if (kind == std::string_view("history")) checkHistory(local, remote);
        else checkList(kind, local, remote);
        // An unknown kind takes the remote text.
        FUZZ_REQUIRE(merge::merge("settings", local, remote) == remote);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        FUZZ_REQUIRE(false);
    }
    return 0;
}
