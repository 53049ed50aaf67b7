#include "app/MicrophoneAudio.h"

#include "app/SonioxLiveSession.h"
#include "audio/ClipRecorder.h"
#include "audio/StreamingPCMRecorder.h"
#include "hosted/ProSonioxSocket.h"
#include "speech/ModelCatalog.h"
#include "speech/SpeechEndpoints.h"
#include "text/Glossary.h"

namespace murmurly {

namespace {

// The offline engine's stream as the controller holds it; dropped unfinished, it is cancelled so
// the decoder is free for the next dictation.
class OfflineLiveSession : public LiveRecognitionSession {
public:
    explicit OfflineLiveSession(std::shared_ptr<speech::OfflineStream> stream) : stream_(std::move(stream)) {}
    ~OfflineLiveSession() override {
        if (!finished_) stream_->cancel();
    }
    OfflineLiveSession(const OfflineLiveSession&) = delete;
    OfflineLiveSession& operator=(const OfflineLiveSession&) = delete;

    void appendPCM(std::string_view bytes) override { stream_->appendPCM(bytes); }
    void finish(Completion completion) override {
        finished_ = true;
        stream_->finish(std::move(completion));
    }
    void cancel() override {
        finished_ = true;
        stream_->cancel();
    }

private:
    std::shared_ptr<speech::OfflineStream> stream_;
    bool finished_ = false;
};

// A stream through the hosted service: when the service refused or dropped it, the user reads
// the service's reason rather than the transcriber's "check your key".
class HostedLiveSession : public LiveRecognitionSession {
public:
    HostedLiveSession(std::shared_ptr<speech::SonioxRecordingSession> session, std::shared_ptr<ProSonioxSocket> socket)
        : inner_(std::move(session)), socket_(std::move(socket)) {}

    void appendPCM(std::string_view bytes) override { inner_.appendPCM(bytes); }
    void finish(Completion completion) override {
        inner_.finish([socket = socket_, completion = std::move(completion)](Result<std::string> result) {
            if (!result.ok()) {
                if (auto failure = socket->failure()) return completion(Error{failure->message});
            }
            completion(std::move(result));
        });
    }
    void cancel() override { inner_.cancel(); }

private:
    SonioxLiveSession inner_;
    std::shared_ptr<ProSonioxSocket> socket_;
};

}  // namespace

MicrophoneAudio::MicrophoneAudio(Executor& executor, Config& config, std::shared_ptr<MicrophoneInput> microphone,
                                 platform::WebSocketClient& sockets, LogFn log, NotificationCenter* notifications,
                                 std::shared_ptr<speech::OfflineEngine> offline)
    : executor_(executor), config_(config), microphone_(std::move(microphone)), sockets_(sockets),
      log_(std::move(log)), offline_(offline ? std::move(offline) : speech::OfflineEngine::shared(executor)) {
    NotificationCenter& center = notifications ? *notifications : NotificationCenter::shared();
    settingsObserver_ =
        center.addObserver(notifications::settingsChanged, [this](const Notification&) { followModel(); });
    followModel();
}

void MicrophoneAudio::followModel() {
    // Both are no-ops on the engine's queue when there is nothing to do.
    if (speech::isOfflineModel(config_.model())) offline_->preload();
    else offline_->release();
}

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
    const std::filesystem::path& clip, const ModelChoice& model,
    std::function<void(const speech::LiveSpeechUpdate& update)> onUpdate) {
    if (speech::isOfflineModel(model.modelId)) {
        auto stream = offline_->startStream(Config::hasShared() ? Glossary::terms() : std::vector<std::string>{},
                                            std::move(onUpdate));
        return std::make_shared<OfflineLiveSession>(std::move(stream));
    }
    speech::SonioxRecordingSession::Options o;
    o.fileURL = clip;
    o.key = model.key.value_or("");
    o.model = model.modelId;
    o.terms = Glossary::terms();
    o.client = &sockets_;
    o.endpoint = speech::SpeechEndpoints::fromConfig(config_).sonioxWebSocketURL();
    o.onUpdate = [onUpdate = std::move(onUpdate)](const speech::Soniox::Update& update) {
        onUpdate(speech::LiveSpeechUpdate::from(update));
    };
    o.log = log_;
    if (pro_ && model.key == std::string(Pro::kKey)) {
        if (log_) log_("Soniox: streaming through Murmurly Pro (" + model.modelId + ")");
        auto socket = ProSonioxSocket::make(
            pro_, sockets_, executor_, model.modelId,
            [log = log_](ProFailure failure) {
                if (log) log("Murmurly Pro: " + failure.message);
            },
            wait_ ? wait_->forStream() : Pro::Waiting{});
        o.socket = socket;
        return std::make_shared<HostedLiveSession>(speech::SonioxRecordingSession::make(executor_, std::move(o)),
                                                   std::move(socket));
    }
    return std::make_shared<SonioxLiveSession>(speech::SonioxRecordingSession::make(executor_, std::move(o)));
}

void MicrophoneAudio::requestAccess(std::function<void(bool granted)> completion) {
    microphone_->requestAccess(std::move(completion));
}

}  // namespace murmurly
