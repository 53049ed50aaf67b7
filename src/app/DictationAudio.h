#pragma once
// The audio side of a dictation as the controller uses it: the recorder of a clip that is sent when
// finished, the streaming recorder and the live recognition session it feeds, and the shared
// microphone's access check, keep-warm and close.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/LiveRecognitionSession.h"
#include "app/ModelChoice.h"
#include "audio/DictationRecorder.h"
#include "base/Result.h"
#include "speech/LiveSpeechUpdate.h"

namespace murmurly {

// Callbacks of a streaming recorder. onPCM runs on the capture thread; the others may arrive on any
// thread and are hopped to the main queue by the controller.
struct StreamingCallbacks {
    std::function<void(std::string_view bytes)> onPCM;
    std::function<void()> onFirstAudio;
    std::function<void(const std::string& error)> onFailure;
};

class DictationAudio {
public:
    virtual ~DictationAudio() = default;
    // `onFailure` reports a microphone that fails after the recorder started (any thread).
    virtual Result<std::unique_ptr<DictationRecorder>> startClipRecorder(
        const std::filesystem::path& clip, std::function<void(const std::string& error)> onFailure) = 0;
    virtual Result<std::unique_ptr<DictationRecorder>> startStreamingRecorder(const std::filesystem::path& clip,
                                                                              StreamingCallbacks callbacks) = 0;
    // The session the streaming recorder feeds; `onUpdate` receives each update (the whole text
    // and its tokens with their start times) on the main queue.
    virtual std::shared_ptr<LiveRecognitionSession> startLiveSession(
        const std::filesystem::path& clip, const ModelChoice& model,
        std::function<void(const speech::LiveSpeechUpdate& update)> onUpdate) = 0;
    // Answers once, on the main queue.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
    virtual void setKeepWarm(bool on) = 0;
    virtual void closeNow() = 0;
};

}  // namespace murmurly
