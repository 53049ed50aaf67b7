#pragma once
// Signed self-updates of a portable install. Once a day (and on demand from the menu) the updater
// reads a small JSON feed, and when it offers a newer release the user may install: the archive
// is downloaded, its SHA-256 and Ed25519 signature checked against the key built into the app,
// unpacked into a fresh folder, checked to hold this app at the promised version with a program
// that runs here, swapped into place, and the new copy started. Nothing is installed without the
// user's click; a packaged install (the .deb under /usr) is left to the package manager.
//
// Public calls and hooks run on the main queue; network replies and file work on the updater's
// own serial queue.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/Executor.h"
#include "base/Log.h"
#include "base/Result.h"
#include "platform/Alerts.h"
#include "platform/Desktop.h"
#include "platform/HttpClient.h"
#include "platform/Workspace.h"
#include "settings/Config.h"
#include "update/UpdateInfo.h"

namespace murmurly::update {

class Updater : public std::enable_shared_from_this<Updater> {
public:
    static constexpr double kFirstCheckSeconds = 20;
    static constexpr double kCheckPeriodSeconds = 86400;
    static constexpr double kFeedTimeoutSeconds = 15;
    static constexpr double kDownloadTimeoutSeconds = 120;
    // A feed is a few hundred bytes; anything this large is not one.
    static constexpr std::size_t kMaxFeedBytes = 1024 * 1024;
    // The install tree is tens of megabytes; the cap stops an archive bomb long before the disk.
    static constexpr std::uint64_t kMaxUnpackedBytes = 1024ull * 1024 * 1024;
    static constexpr const char* kQueueName = "com.hushnote.updater";
    static constexpr const char* kFeedVariable = "HUSHNOTE_UPDATE_FEED";
    static constexpr const char* kDefaultAppID = "com.hushnote.app";
    static constexpr const char* kArchiveName = "update.tar.gz";
    static constexpr const char* kStagingPrefix = "hushnote-update-";

    // Moves a file or folder; the default renames and copies across file systems.
    using MoveFn = std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>;

    struct Options {
        Executor& executor;
        platform::HttpClient& http;
        platform::Alerts& alerts;
        platform::Workspace& workspace;
        std::filesystem::path installTree;  // the running program's tree (InstallTree::ofProgram)
        std::string currentVersion;
        std::string expectedAppID = kDefaultAppID;
        std::string feedURL;
        std::string publicKey;  // Base64 of the 32 raw bytes of an Ed25519 public key (44 characters)
        std::string downloadPageURL;
        LogFn log;
        std::filesystem::path temporaryDirectory;  // empty: the system's
        std::string systemVersion;                 // empty: the running glibc's
        std::uint64_t maxUnpackedBytes = kMaxUnpackedBytes;
        MoveFn move;
        // Starts the installed program once this process has ended; empty: the real thing.
        std::function<Status(const std::filesystem::path& program)> relaunch;
    };

    // Set by whoever composes the app.
    struct Hooks {
        std::function<void(const std::string&)> status;  // a progress line; empty: nothing to show any more
        std::function<bool()> automaticChecksEnabled;    // the UPDATES setting
        std::function<std::optional<std::string>()> skippedVersion;  // UPDATE_SKIP
        std::function<void(const std::string&)> setSkippedVersion;
        std::function<void()> activate;  // bring the app forward for the offer
        std::function<void()> quit;
    };

    static std::shared_ptr<Updater> make(Options options);
    // The app's updater: the install tree this program runs from, its version, the feed and the
    // download page of the configured website, the built-in key, the UPDATES and UPDATE_SKIP
    // settings. The status, activate and quit hooks are left to the caller.
    static std::shared_ptr<Updater> makeForThisProgram(Executor& executor, platform::Desktop& desktop, Config& config,
                                                       LogFn log);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // HUSHNOTE_UPDATE_FEED when set, else "appcast.json" at the root of the website.
    static std::string feedAddress(const std::optional<std::string>& environment, const std::string& siteURL);

    // The release key this build trusts (the build setting MURMURLY_UPDATE_PUBLIC_KEY); empty when
    // the build has none, and then every download fails its signature check.
    static std::string builtInPublicKey();

    Hooks hooks;

    void startAutomaticChecks(Duration after = seconds(kFirstCheckSeconds), Duration every = seconds(kCheckPeriodSeconds));
    // "Check for Updates…": offers a version the user skipped, says so when there is nothing new.
    void checkNow() { check(true); }
    void check(bool interactive);
    // After "Install and Relaunch".
    void performInstall(const UpdateInfo& info);
    bool busy() const { return busy_; }

    // --- the steps, on the updater's queue ------------------------------------------------------
    static Status verify(std::string_view archive, const UpdateInfo& info, std::string_view publicKeyBase64);
    // Unpacks into a fresh folder and answers the install tree in it, checked.
    Result<std::filesystem::path> stage(std::string_view archive, const UpdateInfo& info);
    Status install(const std::filesystem::path& stagedTree);

private:
    explicit Updater(Options options);
    void log(const std::string& line) const;
    void setStatus(const std::string& line) const;
    void fetch(const std::string& url, double timeout, std::function<void(Result<std::string>)> done,
               bool bulk = false);
    void handleCheck(Result<UpdateInfo> result, bool interactive);
    void offer(const UpdateInfo& info);
    void showUpToDate();
    void showError(const std::string& message);
    Result<std::filesystem::path> installDownloaded(const std::string& archive, const UpdateInfo& info);
    void finishInstall(Status result, const UpdateInfo& info);

    Options options_;
    std::shared_ptr<Queue> queue_;
    std::set<std::string> laterThisSession_;
    Timer firstTimer_;
    Timer timer_;
    bool busy_ = false;
};

}  // namespace murmurly::update
