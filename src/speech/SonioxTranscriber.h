#pragma once
// One Soniox real-time connection: either a whole clip sent at once (file transcription) or
// audio streamed while the user speaks. All state lives on the transcriber's serial queue; the
// completion runs exactly once, on that queue, and every later event is ignored. The transcriber
// keeps itself alive until it has finished.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Executor.h"
#include "base/Log.h"
#include "base/Result.h"
#include "platform/WebSocket.h"
#include "speech/Soniox.h"
#include "speech/SonioxSocket.h"

namespace murmurly::speech {

class SonioxTranscriber : public std::enable_shared_from_this<SonioxTranscriber> {
public:
    using Completion = std::function<void(Result<std::string>)>;

    static constexpr auto kFileTimeout = std::chrono::seconds(90);
    static constexpr auto kStreamTimeout = std::chrono::seconds(360);
    static constexpr auto kEndTimeout = std::chrono::seconds(30);
    static constexpr std::size_t kFrameBytes = 65536;
    static constexpr std::size_t kMaxBacklogBytes = 9'600'000;  // 300 s of 16 kHz mono 16-bit audio

    struct Options {
        std::string key;
        std::string model;
        // The transport; when absent a direct socket to `endpoint` is made with the key.
        std::shared_ptr<SonioxSocket> socket;
        platform::WebSocketClient* client = nullptr;
        std::string endpoint;  // the real-time WebSocket URL
        LogFn log;
    };

    static std::shared_ptr<SonioxTranscriber> make(Executor& executor, Options options);
    ~SonioxTranscriber();

    // One-shot transcription of a whole clip. With `pcm` the clip's 16 kHz mono samples are sent
    // raw; otherwise the WAV bytes go as they are and Soniox detects the format.
    void transcribe(std::string wav, std::vector<std::string> terms, Duration timeout, bool pcm,
                    Completion completion);

    // Streaming: start, append raw PCM as it is recorded, end, or cancel.
    void startStream(std::vector<std::string> terms, Duration timeout,
                     std::function<void(std::string)> onFinalized,
                     std::function<void(Soniox::Update)> onUpdate, Completion completion);
    void appendPCM(std::string bytes);
    void endStream(Duration timeout = kEndTimeout);
    void cancel();

    Queue& queue() { return *queue_; }

private:
    SonioxTranscriber(Executor& executor, Options options);

    void finish(Result<std::string> result);
    // Checks the configuration and the socket, arms the time-out, starts receiving and sends the
    // configuration; `afterConfiguration` runs once it went out.
    void open(Result<std::string> config, Duration timeout,
              std::function<void(SonioxTranscriber&)> afterConfiguration);
    void armTimeout(Duration timeout);
    void receiveNext();
    void handle(Result<SonioxSocket::Message> message);
    void send(SonioxSocket::Message message, std::function<void()> next);
    void sendAudio(std::size_t offset);
    void drain();

    std::shared_ptr<Queue> queue_;
    std::shared_ptr<SonioxSocket> socket_;
    std::string model_;
    LogFn log_;
    Soniox::Transcript transcript_;
    bool started_ = false;
    bool finished_ = false;
    Timer timeout_;
    Completion completion_;
    std::function<void(std::string)> progress_;
    std::function<void(Soniox::Update)> updates_;
    std::shared_ptr<SonioxTranscriber> self_;  // alive until finished

    // One-shot audio.
    std::string audio_;
    // Streaming.
    bool streaming_ = false;
    bool ready_ = false;
    bool sending_ = false;
    bool ended_ = false;
    std::string pending_;
    std::size_t pendingOffset_ = 0;
};

}  // namespace murmurly::speech
