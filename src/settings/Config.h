#pragma once
// The settings store: a plain ".env" file of key=value lines in the settings directory, read
// afresh at every use (an edit by hand takes effect without a restart), plus the settings
// directory itself, the log, and launch at login.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/Executor.h"
#include "base/NotificationCenter.h"
#include "platform/LoginItems.h"

namespace murmurly {

inline constexpr const char* APP_NAME = "Murmurly";
inline constexpr const char* DEFAULT_MODEL = "openai/gpt-transcribe";
// The model in use when none is chosen and no cloud key exists: recognition on this computer.
inline constexpr const char* OFFLINE_MODEL = "local/pocketsphinx-en-us";

struct XfyunCredentials {
    std::string appId;
    std::string apiKey;
    std::string apiSecret;
};

class Config {
public:
    using Env = std::map<std::string, std::string>;
    // Looks up a process environment variable; nullopt when unset.
    using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

    struct Options {
        std::filesystem::path home;          // the user's home directory
        EnvironmentLookup environment;       // process environment
        std::filesystem::path executable;    // the running program, for launch at login
        Queue* mainQueue = nullptr;          // launch-at-login rewrites at start-up run here
        NotificationCenter* notifications = nullptr;
        platform::LoginItems* loginItems = nullptr;
        // Where the legacy launch agent lived; empty to skip that step.
        std::filesystem::path legacyLaunchAgent;
    };

    // Runs the start-up sequence: choose and migrate the directory, create it, write the default
    // file, refresh the launch-at-login entry.
    explicit Config(Options options);

    // The process-wide store; the app installs it at start-up (see installShared).
    static Config& shared();
    static void installShared(std::unique_ptr<Config> config);
    static bool hasShared();

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path envURL() const { return dir_ / ".env"; }
    std::filesystem::path logURL() const { return dir_ / "hushnote.log"; }
    std::filesystem::path rulesURL() const { return dir_ / "replacements.json"; }
    std::filesystem::path historyURL() const { return dir_ / "history.json"; }

    // --- the file ------------------------------------------------------------------------
    Env env() const;
    void write(const Env& entries);
    // Stores the value, or removes the key when the value is absent or empty.
    void set(const std::string& key, const std::optional<std::string>& value);
    bool flag(const std::string& key, bool defaultValue) const;
    void setFlag(const std::string& key, bool on);
    // The value when present and not empty.
    std::optional<std::string> text(const std::string& key) const;
    // The environment variable when set and not empty, else the file's value when not empty.
    std::optional<std::string> envFirst(const std::string& key) const;

    static Env parse(std::string_view content);
    static std::string format(const Env& entries);
    static bool isOffWord(std::string_view value);

    // --- typed getters -------------------------------------------------------------------
    // HUSHNOTE_MODEL, else MODEL, else DEFAULT_MODEL when any cloud key exists and OFFLINE_MODEL
    // when none does.
    std::string model() const;
    // Neither model setting is present and no cloud key exists: model() is OFFLINE_MODEL.
    bool offlineByDefault() const;
    // A key of any cloud speech service, from the environment or the file.
    bool hasCloudKey() const;
    std::optional<std::string> apiKey() const;  // OpenRouter
    std::optional<std::string> geminiKey() const;
    std::optional<std::string> sonioxKey() const;
    std::optional<XfyunCredentials> xfyunCredentials() const;
    int xfyunFrameIntervalMs() const;
    bool cleanup() const;
    bool polish() const;
    std::string polishModel() const;
    std::string polishModelStrong() const;
    std::string polishScreenModel() const;
    std::string steModel() const;
    std::string wordsModel() const;
    std::optional<std::string> work() const;
    bool autoLearn() const;
    bool sounds() const;
    bool checkForUpdates() const;
    std::optional<std::string> skippedUpdate() const;
    bool liveTyping() const;
    bool requireSignIn() const;
    bool proOffered() const;
    bool keepMicWarm() const;
    bool cjkSpacing() const;
    bool draftContext() const;
    bool screenContext() const;
    bool steHotKey() const;
    bool modelSelfPolishes() const;
    std::string syncURL() const;
    std::string siteURL() const;
    // The dictation key as an X keysym name (Linux: there is no Fn key the system can see).
    std::string hotkey() const;

    static std::string appVersion();

    // --- launch at login -----------------------------------------------------------------
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool on);

    // --- the log -------------------------------------------------------------------------
    void log(const std::string& message) const;
    std::string logTail(std::size_t maxBytes = 120000) const;
    void clearLog() const;

    // Defaults named by the settings.
    static constexpr const char* kPolishDefaultModel = "google/gemini-2.5-flash-lite";
    static constexpr const char* kPolishStrongDefaultModel = "google/gemini-2.5-flash";
    static constexpr const char* kSteDefaultModel = "deepseek/deepseek-v4-flash-0731";
    static constexpr const char* kWordsDefaultModel = "google/gemini-3.8-flash";
    static constexpr const char* kDefaultHotkey = "Control_R";
    static constexpr const char* kDefaultSyncURL = "https://api.murmurly.app/";
    static constexpr const char* kDefaultSiteURL = "https://murmurly.app/";
    static constexpr const char* kDefaultFile =
        "# Murmurly settings \xE2\x80\x94 edit here or from the settings window.\n"
        "# Add your own OpenRouter key in Settings \xE2\x86\x92 Transcription (nothing ships with one).\n"
        "CLEANUP=1\n"
        "POLISH=1\n"
        "AUTOLEARN=1\n"
        "SOUNDS=1\n"
        "UPDATES=1\n";

private:
    void migrateLegacy();
    void refreshLaunchAgent();
    std::optional<std::string> environment(const std::string& name) const;
    void post() const;

    Options options_;
    std::filesystem::path dir_;
};

}  // namespace murmurly
