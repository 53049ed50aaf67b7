#pragma once
// The client of the hosted service: each piece of work (a transcription, a polish, word
// suggestions) runs in a short-lived server session — admission (retried while the service
// answers 409, at most 6 attempts), an optional wait the service asks for (counted down once a
// second on the main queue, cancellable), the work request, and the release of the session.
//
// Threads: call on the main queue; completions run on the main queue, once, never inside the call.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/Executor.h"
#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "hosted/HostedCoverage.h"
#include "platform/HttpClient.h"
#include "text/Polish.h"

namespace murmurly {

struct ProFailure {
    std::string message;
    int status = 0;  // 0: no HTTP answer
};

// An admitted session, as the streaming socket needs it.
struct ProAdmission {
    std::string id;
    std::string token;
};

template <class T>
using ProResult = std::variant<T, ProFailure>;

class Pro : public HostedCoverage, public std::enable_shared_from_this<Pro> {
public:
    struct Options {
        Executor& executor;
        platform::HttpClient& http;
        // The service base URL (the sync service's), read at each request.
        std::function<std::string()> serviceURL;
        // The signed-in account's bearer token; none when signed out.
        std::function<std::optional<std::string>()> token;
        NotificationCenter* notifications = nullptr;
        LogFn log;
    };

    // What the service says it runs.
    struct Description {
        std::vector<std::string> models;
        bool language = false;
    };

    static constexpr const char* kKey = "ejwcvcyo-njn";
    static constexpr const char* kPolishModel = "gemini-2.5-flash-lite";
    static constexpr const char* kStrongPolishModel = "gemini-2.5-flash";
    static constexpr const char* kSuggestModel = "gemini-3.8-flash";
    static constexpr int kMaxAttempts = 6;
    static constexpr double kAdmitTimeout = 20;
    static constexpr double kTranscribeTimeout = 120;
    static constexpr double kSuggestTimeout = 45;
    static constexpr double kReleaseTimeout = 5;
    static constexpr double kRefreshSeconds = 3600;
    // The longest wait for a session each kind of work accepts (a polish waits no longer than
    // its own time-out).
    static constexpr double kTranscribeMaxWait = 300;
    static constexpr double kSuggestMaxWait = 60;
    static constexpr const char* kSignInMessage = "Sign in to use Murmurly Pro";

    static std::shared_ptr<Pro> make(Options options);

    // Refreshes the description now, whenever the account changes, and every hour.
    void start();
    void refresh(std::function<void()> done = {});
    std::optional<Description> description() const { return description_; }
    bool covers(const std::string& model) const override;
    bool coversLanguage() const override;

    using Waiting = std::function<void(int secondsLeft)>;
    using Cancelled = std::function<bool()>;

    void admit(const std::string& kind, const std::string& model, double maxWait, Waiting waiting, Cancelled cancelled,
               int attempt, std::function<void(ProResult<ProAdmission>)> completion);
    void transcribe(std::string wav, const std::string& model, std::vector<std::string> terms, bool smart,
                    Waiting waiting, std::function<void(ProResult<std::string>)> completion);
    void polish(Polish::HostedRequest request, std::function<void(ProResult<std::string>)> completion);
    void suggest(const std::string& work, std::vector<std::string> existing,
                 std::function<void(ProResult<std::vector<std::string>>)> completion);

    // Gives a session back (fire and forget; a failed release is ignored).
    void release(const ProAdmission& admission);
    // The session's stream socket: the service base with its scheme made ws:// or wss://.
    std::string streamURL(const std::string& sessionID) const;

    // "google/gemini-2.5-flash" is sent as "gemini-2.5-flash".
    static std::string serviceModel(const std::string& model);

private:
    explicit Pro(Options options) : options_(std::move(options)) {}
    std::string url(const std::string& path) const;
    platform::HttpRequest request(const std::string& method, const std::string& path, double timeout,
                                  const std::string& token) const;
    void countdown(int total, int secondsLeft, ProAdmission admission, Waiting waiting, Cancelled cancelled,
                   std::function<void(ProResult<ProAdmission>)> completion);
    // Admission, the work request, the release; the reply's JSON object or the failure.
    void work(const std::string& kind, const std::string& model, double maxWait, Waiting waiting,
              const std::string& action, std::string body, double timeout,
              std::function<void(ProResult<nlohmann::json>)> completion);

    Options options_;
    std::optional<Description> description_;
    Timer refreshTimer_;
    NotificationCenter::Token accountObserver_;
};

}  // namespace murmurly
