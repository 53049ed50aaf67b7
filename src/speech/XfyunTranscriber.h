#pragma once
// One iFlytek dictation: the clip's raw PCM is sent as paced JSON frames over a signed WebSocket
// URL and the transcript is assembled from the incremental results. All state lives on the
// transcriber's serial queue; the completion runs exactly once, on it. The transcriber keeps
// itself alive until it has finished.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Executor.h"
#include "base/Log.h"
#include "base/Result.h"
#include "platform/WebSocket.h"
#include "speech/Xfyun.h"

namespace murmurly::speech {

class XfyunTranscriber : public std::enable_shared_from_this<XfyunTranscriber> {
public:
    using Completion = std::function<void(Result<std::string>)>;

    static constexpr auto kDefaultTimeout = std::chrono::seconds(90);
    static constexpr const char* kHeardNothing = "iFlytek heard nothing";
    static constexpr const char* kRefused =
        "iFlytek refused the connection \xE2\x80\x94 check the AppID, key and secret, and that the model's "
        "service is enabled for this app";

    struct Options {
        XfyunCredentials credentials;
        XfyunEngine engine = XfyunEngine::zh;
        int frameIntervalMs = 0;
        platform::WebSocketClient* client = nullptr;
        std::optional<std::string> baseURL;  // overrides the engine's host (tests, proxies)
        LogFn log;
    };

    static std::shared_ptr<XfyunTranscriber> make(Executor& executor, Options options);
    ~XfyunTranscriber();

    void transcribe(std::string pcm, std::vector<std::string> terms, Duration timeout, Completion completion);

    XfyunEngine engine() const { return options_.engine; }

private:
    XfyunTranscriber(Executor& executor, Options options);
    void start(std::string pcm, std::vector<std::string> terms, Duration timeout);
    void sendFrame(std::size_t index);
    void received(const platform::WebSocketMessage& message);
    void finish(Result<std::string> result);

    Executor& executor_;
    Options options_;
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<platform::WebSocket> task_;
    std::vector<json::Json> frames_;
    Xfyun::Assembler assembler_;
    bool started_ = false;
    bool finished_ = false;
    Completion completion_;
    MonoTime startedAt_{};
    std::optional<std::string> sid_;
    Timer timeout_;
    Timer pacing_;
    std::shared_ptr<XfyunTranscriber> self_;
};

}  // namespace murmurly::speech
