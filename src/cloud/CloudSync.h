#pragma once
// The account and the sync engine: signing in through the browser (or exchanging an Apple
// credential), storing the token, and keeping the settings, rules, dictionary and history files
// equal to their copies on the account.
//
// Threads: the account operations, start(), localChanged() and syncedKinds() are called on the
// main queue. Passes run on the engine's own serial queue "hushnote.cloudsync"; at most one runs,
// and requests during a pass collapse into one follow-up pass. Completions, store reloads and
// sign-outs caused by the service hop back to the main queue. Tokens never reach the log.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Executor.h"
#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "cloud/CloudAccount.h"
#include "platform/HttpClient.h"

namespace murmurly {

// What a "Sign in with Apple" authorisation hands over (the raw nonce whose hash it carried).
struct AppleCredential {
    std::string identityToken;
    std::optional<std::string> authorizationCode;
    std::optional<std::string> name;
    std::string nonce;
};

// What one pass did, kind by kind (for `murmurly sync` and the log).
struct SyncReport {
    std::vector<std::string> downloaded;
    std::vector<std::string> uploaded;
    std::vector<std::string> merged;
    std::optional<std::string> error;
    // The request joined a pass already under way, which covers it.
    bool joined = false;
};

class CloudSync : public std::enable_shared_from_this<CloudSync> {
public:
    using Done = std::function<void(const std::optional<std::string>& error)>;
    using PassDone = std::function<void(const SyncReport&)>;
    using ReloadStores = std::function<void(const std::vector<std::string>& kinds)>;

    struct SyncedFile {
        std::string kind;
        std::filesystem::path path;
    };

    // The last agreement with the account, per kind: the server's "updatedAt" and the hash of
    // the local file's content.
    struct State {
        std::map<std::string, std::string> remote;
        std::map<std::string, std::string> local;
        static constexpr const char* kFileName = "sync-state.json";
        // A missing or unreadable file reads as nothing agreed.
        static State load(const std::filesystem::path& settingsDir);
        Status save(const std::filesystem::path& settingsDir) const;
    };

    struct Options {
        Executor& executor;
        platform::HttpClient& http;
        std::filesystem::path settingsDir;
        // The settings' SYNC_URL and SITE_URL, read at each use (an unusable value means the
        // built-in address).
        std::function<std::string()> serviceURL;
        std::function<std::string()> siteURL;
        // Opens a link in the default browser; false when nothing could.
        std::function<bool(const std::string& url)> openURL;
        NotificationCenter* notifications = nullptr;
        LogFn log;
        std::string hostName;  // for the device name the website shows
    };

    static constexpr double kTickSeconds = 20;
    static constexpr double kPullSeconds = 300;
    static constexpr double kRequestTimeout = 20;
    static constexpr double kDeleteTimeout = 30;
    // A blob larger than any of the four files can be is not taken from the service.
    static constexpr std::size_t kMaxBlobBytes = 8 * 1024 * 1024;
    // A reply to the pull larger than four such blobs is not even parsed.
    static constexpr std::size_t kMaxPullBytes = 4 * kMaxBlobBytes + 64 * 1024;
    static constexpr const char* kIgnoredLinkLine = "Cloud: ignored an hushnote://auth link this app did not ask for";

    static std::shared_ptr<CloudSync> make(Options options);
    ~CloudSync();

    // Installed by the controller; runs on the main queue with the kinds whose files were
    // rewritten.
    void setReloadStores(ReloadStores reload);

    // --- the account (main queue) ----------------------------------------------------------
    bool signedIn() const;
    std::optional<std::string> email() const;
    std::optional<WallTime> lastSync() const;
    std::optional<std::string> lastError() const;
    bool signInPending() const;
    // The bearer token, for the hosted service's requests (never for the log).
    std::optional<std::string> token() const;

    // Opens the browser on the website's connect page; answers the address opened.
    std::string beginSignIn();
    // The browser's "hushnote://auth?token=…&state=…" link; true when it signed in.
    bool handle(const std::string& url);
    void signInWithApple(const AppleCredential& credential, Done done);
    void adopt(const std::string& token, const std::optional<std::string>& email);
    // Forgets the account at once; `told` (main queue) runs when the service answered the
    // sign-out or could not be reached, for a caller that wants to wait that long.
    void signOut(std::function<void()> told = {});
    void deleteAccount(Done done);
    std::string deviceName() const;

    // --- syncing -----------------------------------------------------------------------------
    // (Re)starts the 20-second timer and, when signed in, syncs at once.
    void start();
    void stop();
    void syncNow(PassDone done = {});
    // What the timer does every 20 seconds: a pass when signed in and either the last one started
    // more than 300 seconds ago or a local file changed since the last agreement.
    void tick();
    bool passRunning() const;
    bool localChanged() const;
    std::set<std::string> syncedKinds() const;
    std::vector<SyncedFile> files() const;
    static std::optional<std::string> hash(const std::optional<std::string>& text);

    // The sign-in link's checks, without touching any state.
    static bool acceptableLink(const std::string& url, const std::optional<std::string>& pendingState,
                               std::string* token);

private:
    explicit CloudSync(Options options);
    struct Pass;
    struct Upload;

    std::string serviceURL(const std::string& path) const;
    std::string siteURL(const std::string& path) const;
    platform::HttpRequest request(const std::string& method, const std::string& url, double timeout,
                                  const std::optional<std::string>& token) const;
    void log(const std::string& line) const;
    void announce() const;
    void forgetAccount();

    // On the sync queue.
    void runPass(PassDone done);
    void walk(std::shared_ptr<Pass> pass);
    void put(std::shared_ptr<Upload> upload);
    void endWalk(std::shared_ptr<Pass> pass);
    void finishPass(SyncReport report, PassDone done);
    std::string failure(int status, bool* signedOut);

    Options options_;
    std::shared_ptr<Queue> queue_;
    ReloadStores reload_;
    Timer timer_;

    mutable std::mutex mutex_;
    std::optional<CloudAccount> account_;
    std::optional<std::string> pendingState_;
    std::optional<WallTime> lastSync_;
    std::optional<std::string> lastError_;
    std::optional<MonoTime> lastPull_;
    bool running_ = false;
    bool againRequested_ = false;
};

}  // namespace murmurly
