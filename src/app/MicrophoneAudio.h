#pragma once
// The dictation's audio on the shared microphone: clip recordings for the engines that take a
// finished file, and streamed recordings feeding a live Soniox session.

#include <memory>

#include "app/DictationAudio.h"
#include "audio/MicrophoneInput.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "platform/WebSocket.h"
#include "settings/Config.h"

namespace murmurly {

class MicrophoneAudio : public DictationAudio {
public:
    MicrophoneAudio(Executor& executor, Config& config, std::shared_ptr<MicrophoneInput> microphone,
                    platform::WebSocketClient& sockets, LogFn log)
        : executor_(executor), config_(config), microphone_(std::move(microphone)), sockets_(sockets),
          log_(std::move(log)) {}

    Result<std::unique_ptr<DictationRecorder>> startClipRecorder(
        const std::filesystem::path& clip, std::function<void(const std::string& error)> onFailure) override;
    Result<std::unique_ptr<DictationRecorder>> startStreamingRecorder(const std::filesystem::path& clip,
                                                                      StreamingCallbacks callbacks) override;
    std::shared_ptr<LiveRecognitionSession> startLiveSession(
        const std::filesystem::path& clip, const ModelChoice& model,
        std::function<void(const std::string& text)> onUpdate) override;
    void requestAccess(std::function<void(bool granted)> completion) override;
    void setKeepWarm(bool on) override { microphone_->setKeepWarm(on); }
    void closeNow() override { microphone_->closeNow(); }

private:
    Executor& executor_;
    Config& config_;
    std::shared_ptr<MicrophoneInput> microphone_;
    platform::WebSocketClient& sockets_;
    LogFn log_;
};

}  // namespace murmurly
