#include "app/MicrophoneAudio.h"

#include "app/SonioxLiveSession.h"
#include "audio/ClipRecorder.h"
#include "audio/StreamingPCMRecorder.h"
#include "speech/SpeechEndpoints.h"
#include "text/Glossary.h"

namespace murmurly {

Result<std::unique_ptr<DictationRecorder>> MicrophoneAudio::startClipRecorder(
    const std::filesystem::path& clip, std::function<void(const std::string& error)> onFailure) {
    auto started = ClipRecorder::start(microphone_, clip, [onFailure](const Error& e) { onFailure(e.message); });
    if (!started.ok()) return started.error();
    return std::unique_ptr<DictationRecorder>(std::move(started.value()));
}

Result<std::unique_ptr<DictationRecorder>> MicrophoneAudio::startStreamingRecorder(const std::filesystem::path& clip,
                                                                                   StreamingCallbacks callbacks) {
    auto onFailure = std::move(callbacks.onFailure);
    auto started = StreamingPCMRecorder::create(microphone_, clip, std::move(callbacks.onPCM),
                                                std::move(callbacks.onFirstAudio),
                                                [onFailure](const Error& e) { onFailure(e.message); });
    if (!started.ok()) return started.error();
    return std::unique_ptr<DictationRecorder>(std::move(started.value()));
}

std::shared_ptr<LiveRecognitionSession> MicrophoneAudio::startLiveSession(
    const std::filesystem::path& clip, const ModelChoice& model, std::function<void(const std::string& text)> onUpdate) {
    speech::SonioxRecordingSession::Options o;
    o.fileURL = clip;
    o.key = model.key.value_or("");
    o.model = model.modelId;
    o.terms = Glossary::terms();
    o.client = &sockets_;
    o.endpoint = speech::SpeechEndpoints::fromConfig(config_).sonioxWebSocketURL();
    o.directPCM = true;
    o.onUpdate = [onUpdate = std::move(onUpdate)](const speech::Soniox::Update& update) { onUpdate(update.text()); };
    o.log = log_;
    return std::make_shared<SonioxLiveSession>(speech::SonioxRecordingSession::make(executor_, std::move(o)));
}

void MicrophoneAudio::requestAccess(std::function<void(bool granted)> completion) {
    microphone_->requestAccess(std::move(completion));
}

}  // namespace murmurly
