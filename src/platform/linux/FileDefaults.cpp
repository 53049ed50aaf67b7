#include "platform/linux/FileDefaults.h"

#include "base/Files.h"

namespace murmurly::platform {

json::Json FileDefaults::read() const {
    auto content = files::readFile(file_);
    if (!content) return json::Json::object();
    auto parsed = json::parse(*content);
    if (!parsed || !parsed->is_object()) return json::Json::object();
    return *parsed;
}

void FileDefaults::store(const json::Json& object) {
    (void)files::writeFileAtomically(file_, json::pretty(object), files::kPrivateFile);
}

std::optional<bool> FileDefaults::boolValue(const std::string& key) { return json::getBool(read(), key); }

void FileDefaults::setBool(const std::string& key, bool value) {
    auto o = read();
    o[key] = value;
    store(o);
}

std::optional<std::string> FileDefaults::stringValue(const std::string& key) {
    return json::getString(read(), key);
}

void FileDefaults::setString(const std::string& key, const std::string& value) {
    auto o = read();
    o[key] = value;
    store(o);
}

void FileDefaults::remove(const std::string& key) {
    auto o = read();
    o.erase(key);
    store(o);
}

}  // namespace murmurly::platform
