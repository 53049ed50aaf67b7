#pragma once
// The dictation's audio on the shared microphone: clip recordings for the engines that take a
// finished file, and streamed recordings feeding a live session (Soniox, or the offline engine).
// It also keeps the offline engine's decoder in step with the chosen model: loaded at start-up
// or when the offline model is chosen, so the first dictation does not wait for it, and released
// when another model is chosen.

#include <memory>

#include "app/DictationAudio.h"
#include "app/HostedWaitNotice.h"
#include "audio/MicrophoneInput.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "hosted/Pro.h"
#include "platform/WebSocket.h"
#include "settings/Config.h"
#include "speech/OfflineEngine.h"

namespace murmurly {

class MicrophoneAudio : public DictationAudio {
public:
    // Without `notifications`, NotificationCenter::shared() (installed by the app before this);
    // without `offline`, the process's shared offline engine.
    MicrophoneAudio(Executor& executor, Config& config, std::shared_ptr<MicrophoneInput> microphone,
                    platform::WebSocketClient& sockets, LogFn log, NotificationCenter* notifications = nullptr,
                    std::shared_ptr<speech::OfflineEngine> offline = nullptr);

    Result<std::unique_ptr<DictationRecorder>> startClipRecorder(
        const std::filesystem::path& clip, std::function<void(const std::string& error)> onFailure) override;
    Result<std::unique_ptr<DictationRecorder>> startStreamingRecorder(const std::filesystem::path& clip,
                                                                      StreamingCallbacks callbacks) override;
    std::shared_ptr<LiveRecognitionSession> startLiveSession(
        const std::filesystem::path& clip, const ModelChoice& model,
        std::function<void(const speech::LiveSpeechUpdate& update)> onUpdate) override;
    void requestAccess(std::function<void(bool granted)> completion) override;
    void setKeepWarm(bool on) override { microphone_->setKeepWarm(on); }
    void closeNow() override { microphone_->closeNow(); }
    // Models chosen with the hosted marker key stream through the hosted service's socket.
    // `wait` (optional) shows the service's requested wait before a stream may start.
    void useHostedService(std::shared_ptr<Pro> pro, const HostedWaitNotice* wait = nullptr) {
        pro_ = std::move(pro);
        wait_ = wait;
    }

private:
    // Loads or releases the offline decoder for the model now chosen.
    void followModel();

    Executor& executor_;
    Config& config_;
    std::shared_ptr<MicrophoneInput> microphone_;
    platform::WebSocketClient& sockets_;
    LogFn log_;
    std::shared_ptr<speech::OfflineEngine> offline_;
    NotificationCenter::Token settingsObserver_;
    std::shared_ptr<Pro> pro_;
    const HostedWaitNotice* wait_ = nullptr;
};

}  // namespace murmurly
