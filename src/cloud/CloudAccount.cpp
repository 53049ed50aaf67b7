#include "cloud/CloudAccount.h"

#include "base/Files.h"
#include "base/Json.h"

namespace murmurly {

std::optional<CloudAccount> CloudAccount::load(const std::filesystem::path& settingsDir) {
    auto text = files::readFile(settingsDir / kFileName);
    if (!text) return std::nullopt;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto token = json::getString(*parsed, "token");
    if (!token || token->empty()) return std::nullopt;
    return CloudAccount{*token, json::getString(*parsed, "email")};
}

Status CloudAccount::save(const std::filesystem::path& settingsDir) const {
    json::Json value = json::Json::object();
    value["token"] = token;
    if (email) value["email"] = *email;
    return files::writeFileAtomically(settingsDir / kFileName, json::pretty(value), files::kPrivateFile);
}

void CloudAccount::remove(const std::filesystem::path& settingsDir) { (void)files::removeFile(settingsDir / kFileName); }

}  // namespace murmurly
