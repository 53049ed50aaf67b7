#include "settings/Config.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/Dates.h"
#include "base/Files.h"
#include "base/Unicode.h"

#ifndef MURMURLY_VERSION
#define MURMURLY_VERSION "1.1"
#endif

namespace murmurly {

namespace {

std::string_view trimSpacesAndTabs(std::string_view s) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::unique_ptr<Config>& sharedSlot() {
    static std::unique_ptr<Config> slot;
    return slot;
}

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

Config::Config(Options options) : options_(std::move(options)) {
    if (!options_.environment) {
        options_.environment = [](const std::string& name) -> std::optional<std::string> {
            if (const char* v = std::getenv(name.c_str())) return std::string(v);
            return std::nullopt;
        };
    }
    if (options_.home.empty()) options_.home = files::homeDirectory();
    if (options_.executable.empty()) options_.executable = files::executablePath();

    if (auto custom = environment("HUSHNOTE_HOME"); custom && !custom->empty()) {
        dir_ = *custom;
    } else {
        dir_ = options_.home / ".config" / "hushnote";
        migrateLegacy();
    }
    (void)files::createDirectories(dir_);
    (void)files::removeStaleTemporaries(envURL());
    (void)files::removeStaleTemporaries(logURL());
    if (!files::exists(envURL())) {
        (void)files::writeFileAtomically(envURL(), kDefaultFile, files::kPrivateFile);
    }
    refreshLaunchAgent();
}

Config& Config::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<Config>(Options{});
    return *slot;
}

void Config::installShared(std::unique_ptr<Config> config) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(config);
}

bool Config::hasShared() {
    std::lock_guard lock(sharedMutex());
    return sharedSlot() != nullptr;
}

std::optional<std::string> Config::environment(const std::string& name) const {
    return options_.environment(name);
}

void Config::migrateLegacy() {
    const auto legacy = options_.home / ".config" / "quietpen";
    if (!files::isDirectory(legacy) || files::exists(dir_)) return;
    (void)files::createDirectories(dir_.parent_path());
    if (!files::renamePath(legacy, dir_)) return;
    const auto oldLog = dir_ / "quietpen.log";
    if (files::exists(oldLog) && !files::exists(logURL())) (void)files::renamePath(oldLog, logURL());
    const auto& agent = options_.legacyLaunchAgent;
    if (!agent.empty() && files::exists(agent) && files::removeFile(agent)) {
        if (options_.mainQueue) options_.mainQueue->post([this] { setLaunchAtLogin(true); });
    }
}

void Config::refreshLaunchAgent() {
    if (!options_.loginItems || !options_.loginItems->exists()) return;
    auto args = options_.loginItems->programArguments();
    if (!args) return;  // unreadable: leave the user's entry alone
    if (!args->empty() && (*args)[0] == options_.executable.string()) return;
    if (options_.mainQueue) options_.mainQueue->post([this] { setLaunchAtLogin(true); });
}

// --- the file ----------------------------------------------------------------------------

Config::Env Config::parse(std::string_view content) {
    Env env;
    std::size_t pos = 0;
    while (pos <= content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = trimSpacesAndTabs(content.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        env[std::string(trimSpacesAndTabs(line.substr(0, eq)))] =
            std::string(trimSpacesAndTabs(line.substr(eq + 1)));
    }
    return env;
}

std::string Config::format(const Env& entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const auto& [k, v] : entries) lines.push_back(k + "=" + v);
    // Sorted as whole lines, not by key: "A=1" and "A_B=2" order by the character after "A".
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

bool Config::isOffWord(std::string_view value) {
    std::string v = asciiLower(value);
    return v == "0" || v == "false" || v == "no" || v == "off";
}

Config::Env Config::env() const {
    auto content = files::readFile(envURL());
    if (!content) return {};
    return parse(*content);
}

void Config::write(const Env& entries) {
    (void)files::writeFileAtomically(envURL(), format(entries), files::kPrivateFile);
    post();
}

void Config::set(const std::string& key, const std::optional<std::string>& value) {
    // A change rewrites the whole file from what could be read: a file another program broke (or
    // one that cannot be read at all) would be replaced by this one key. Leave it for the user.
    if (files::exists(envURL())) {
        auto content = files::readFile(envURL());
        if (!content || content->find('\0') != std::string::npos || !unicode::isValidUtf8(*content)) {
            log("Settings: " + envURL().filename().string() + " can't be read as text; " + key +
                " not changed (fix or remove the file)");
            return;
        }
    }
    Env e = env();
    if (!value || value->empty()) e.erase(key);
    else e[key] = *value;
    write(e);
}

bool Config::flag(const std::string& key, bool defaultValue) const {
    Env e = env();
    auto it = e.find(key);
    if (it == e.end()) return defaultValue;
    return !isOffWord(it->second);
}

void Config::setFlag(const std::string& key, bool on) { set(key, std::string(on ? "1" : "0")); }

std::optional<std::string> Config::text(const std::string& key) const {
    Env e = env();
    auto it = e.find(key);
    if (it == e.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Config::envFirst(const std::string& key) const {
    if (auto v = environment(key); v && !v->empty()) return v;
    return text(key);
}

void Config::post() const {
    if (options_.notifications) options_.notifications->post(notifications::settingsChanged);
}

// --- typed getters -----------------------------------------------------------------------

std::string Config::model() const {
    if (auto v = environment("HUSHNOTE_MODEL"); v && !v->empty()) return *v;
    if (auto v = text("MODEL")) return *v;
    return hasCloudKey() ? DEFAULT_MODEL : OFFLINE_MODEL;
}

bool Config::offlineByDefault() const {
    if (auto v = environment("HUSHNOTE_MODEL"); v && !v->empty()) return false;
    return !text("MODEL") && !hasCloudKey();
}

bool Config::hasCloudKey() const {
    // An iFlytek key alone counts: its owner has chosen a service, and is told what else it needs.
    for (const char* key : {"OPENROUTER_API_KEY", "GEMINI_API_KEY", "SONIOX_API_KEY", "XFYUN_API_KEY"}) {
        if (envFirst(key)) return true;
    }
    return false;
}

std::optional<std::string> Config::apiKey() const { return envFirst("OPENROUTER_API_KEY"); }
std::optional<std::string> Config::geminiKey() const { return envFirst("GEMINI_API_KEY"); }
std::optional<std::string> Config::sonioxKey() const { return envFirst("SONIOX_API_KEY"); }

std::optional<XfyunCredentials> Config::xfyunCredentials() const {
    auto appId = envFirst("XFYUN_APP_ID");
    auto key = envFirst("XFYUN_API_KEY");
    auto secret = envFirst("XFYUN_API_SECRET");
    if (!appId || !key || !secret) return std::nullopt;
    return XfyunCredentials{*appId, *key, *secret};
}

int Config::xfyunFrameIntervalMs() const {
    auto v = text("XFYUN_FRAME_MS");
    if (!v) return 0;
    std::string_view s = *v;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return 0;
    int n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return n;
}

bool Config::cleanup() const { return flag("CLEANUP", true); }

bool Config::polish() const {
    // Absent means off, unlike the other flags; a present value is on unless it is an off word.
    return flag("POLISH", false);
}

std::string Config::polishModel() const { return text("POLISH_MODEL").value_or(kPolishDefaultModel); }

std::string Config::polishModelStrong() const {
    Env e = env();
    for (const char* key : {"POLISH_MODEL_STRONG", "POLISH_MODEL"}) {
        if (auto it = e.find(key); it != e.end() && !it->second.empty()) return it->second;
    }
    return kPolishStrongDefaultModel;
}

std::string Config::polishScreenModel() const {
    return text("POLISH_SCREEN_MODEL").value_or(kPolishDefaultModel);
}

std::string Config::steModel() const {
    Env e = env();
    for (const char* key : {"STE_MODEL", "POLISH_MODEL_STRONG", "POLISH_MODEL"}) {
        if (auto it = e.find(key); it != e.end() && !it->second.empty()) return it->second;
    }
    return kSteDefaultModel;
}

std::string Config::wordsModel() const { return text("WORDS_MODEL").value_or(kWordsDefaultModel); }
std::optional<std::string> Config::work() const { return text("WORK"); }
bool Config::autoLearn() const { return flag("AUTOLEARN", true); }
bool Config::sounds() const { return flag("SOUNDS", true); }
bool Config::checkForUpdates() const { return flag("UPDATES", true); }
std::optional<std::string> Config::skippedUpdate() const { return text("UPDATE_SKIP"); }
bool Config::liveTyping() const { return flag("LIVE_TYPING", true); }
bool Config::requireSignIn() const { return flag("REQUIRE_SIGN_IN", false); }
bool Config::proOffered() const { return flag("PRO_OFFERED", false); }
bool Config::keepMicWarm() const { return flag("BT_KEEP_WARM", true); }
bool Config::cjkSpacing() const { return flag("CJKSPACING", true); }
bool Config::draftContext() const { return flag("DRAFTCONTEXT", false); }
bool Config::screenContext() const { return flag("SCREEN_CONTEXT", false); }
bool Config::steHotKey() const { return flag("STE_HOTKEY", true); }

bool Config::modelSelfPolishes() const { return model().starts_with("gemini-") && cleanup(); }

std::string Config::syncURL() const { return text("SYNC_URL").value_or(kDefaultSyncURL); }
std::string Config::siteURL() const { return text("SITE_URL").value_or(kDefaultSiteURL); }
std::string Config::hotkey() const { return text("HOTKEY").value_or(kDefaultHotkey); }

std::string Config::appVersion() { return MURMURLY_VERSION; }

// --- launch at login ---------------------------------------------------------------------

bool Config::launchAtLogin() const { return options_.loginItems && options_.loginItems->exists(); }

void Config::setLaunchAtLogin(bool on) {
    if (!options_.loginItems) {
        log("Launch at login: not available on this desktop");
        return;
    }
    Status result = on ? options_.loginItems->install({options_.executable.string(), "--background"})
                       : options_.loginItems->remove();
    if (!result) log("Launch at login: " + result.message());
}

// --- the log -----------------------------------------------------------------------------

void Config::log(const std::string& message) const {
    std::string line = "[" + dates::localTimestamp(std::chrono::system_clock::now()) + "] " + message + "\n";
    (void)files::appendToFile(logURL(), line, files::kPrivateFile);
}

std::string Config::logTail(std::size_t maxBytes) const {
    auto content = files::readFile(logURL());
    if (!content) return {};
    std::string_view v = *content;
    if (v.size() > maxBytes) v.remove_prefix(v.size() - maxBytes);
    return unicode::repairUtf8(v);
}

void Config::clearLog() const {
    (void)files::writeFileAtomically(logURL(), "", files::kPrivateFile);
    log("Log cleared");
}

}  // namespace murmurly
