#pragma once
// The live recognition session of a streamed Soniox dictation, as the controller holds it.
// Dropped without being finished, it cancels its stream at once rather than leave the socket
// streaming until the service's limit.

#include <memory>

#include "app/LiveRecognitionSession.h"
#include "speech/SonioxRecordingSession.h"

namespace murmurly {

class SonioxLiveSession : public LiveRecognitionSession {
public:
    explicit SonioxLiveSession(std::shared_ptr<speech::SonioxRecordingSession> session)
        : session_(std::move(session)) {}
    ~SonioxLiveSession() override {
        if (!finished_) session_->cancel();
    }
    SonioxLiveSession(const SonioxLiveSession&) = delete;
    SonioxLiveSession& operator=(const SonioxLiveSession&) = delete;

    void appendPCM(std::string_view bytes) override { session_->appendPCM(std::string(bytes)); }
    // The session keeps itself alive until it has delivered.
    void finish(Completion completion) override {
        finished_ = true;
        session_->finish(std::move(completion));
    }
    void cancel() override {
        finished_ = true;
        session_->cancel();
    }

private:
    std::shared_ptr<speech::SonioxRecordingSession> session_;
    bool finished_ = false;
};

}  // namespace murmurly
