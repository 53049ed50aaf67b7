#pragma once
// One streamed Soniox dictation: PCM from the recorder (always handed over through appendPCM)
// goes to the transcriber while the user speaks, live updates reach the main queue, and on
// release the final transcript (or the failure that happened meanwhile) is delivered once, on the
// main queue. A cancelled session delivers nothing.

#include <atomic>
#include <cstdint>
#include <span>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Executor.h"
#include "base/Log.h"
#include "base/Result.h"
#include "speech/SonioxTranscriber.h"

namespace murmurly::speech {

class SonioxRecordingSession : public std::enable_shared_from_this<SonioxRecordingSession> {
public:
    using Completion = std::function<void(Result<std::string>)>;

    struct Options {
        std::filesystem::path fileURL;  // the clip the recorder writes alongside
        std::string key;
        std::string model;
        std::vector<std::string> terms;
        std::shared_ptr<SonioxSocket> socket;  // the hosted service's; else a direct one
        platform::WebSocketClient* client = nullptr;
        std::string endpoint;
        std::function<void(std::string)> onFinalized;        // main queue
        std::function<void(Soniox::Update)> onUpdate;        // main queue
        LogFn log;
    };

    // Creates the transcriber and starts the stream at once (360 s limit).
    static std::shared_ptr<SonioxRecordingSession> make(Executor& executor, Options options);
    ~SonioxRecordingSession();

    // From the recorder's audio thread: only enqueues.
    void appendPCM(std::string bytes);
    void appendPCM(std::span<const std::int16_t> samples);  // as the streaming recorder hands them
    // The user released: `completion` receives the transcript or the failure, once, on main.
    // The session keeps itself alive until then, so the caller need not hold it.
    void finish(Completion completion);
    // Discards the session; no completion will be called, even one already on its way.
    void cancel();

    const std::filesystem::path& fileURL() const { return fileURL_; }

private:
    SonioxRecordingSession(Executor& executor, Options options);
    void start(std::vector<std::string> terms);
    void deliverIfReady();

    Executor& executor_;
    std::shared_ptr<Queue> queue_;
    std::filesystem::path fileURL_;
    std::shared_ptr<SonioxTranscriber> transcriber_;
    std::function<void(std::string)> onFinalized_;
    std::function<void(Soniox::Update)> onUpdate_;
    bool stopped_ = false;
    bool cancelled_ = false;
    // Set by cancel() at once and read on the main queue before delivering. Shared with the
    // delivery, which may run after the session is gone (a caller cancels, then lets go).
    std::shared_ptr<std::atomic<bool>> cancelledNow_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<Result<std::string>> result_;
    Completion completion_;
    // From finish() until the result is handed over: the caller may let go once it has asked.
    std::shared_ptr<SonioxRecordingSession> keepAlive_;
};

}  // namespace murmurly::speech
