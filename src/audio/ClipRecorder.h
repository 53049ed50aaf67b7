#pragma once
// The recorder of a dictation whose clip is transcribed as a finished file: a 16 kHz mono 16-bit
// WAV clip with a level meter, drawn from the shared microphone. It never keeps a Bluetooth
// microphone warm: nothing waits for a clip's first words, and a warm headset plays at call quality.

#include <filesystem>
#include <memory>

#include "audio/DictationRecorder.h"
#include "audio/MicrophoneInput.h"
#include "audio/StreamingPCMRecorder.h"
#include "base/Result.h"

namespace murmurly {

class ClipRecorder : public DictationRecorder {
public:
    static constexpr const char* kStartFailure = "Could not start the microphone";

    // Starts recording into `url`. Fails with kStartFailure when the clip cannot be created; when
    // the microphone cannot be opened, or stops and cannot be repaired, onFailure receives
    // kStartFailure on the main queue, once (never after stop()).
    static Result<std::unique_ptr<ClipRecorder>> start(std::shared_ptr<MicrophoneInput> microphone,
                                                       const std::filesystem::path& url,
                                                       MicrophoneInput::FailureFn onFailure);

    double currentTime() const override { return stream_->currentTime(); }
    void stop() override { stream_->stop(); }
    // The meter reads the level as of the last call here.
    void updateMeters() override { meter_ = stream_->averagePower(0); }
    float averagePower(int) const override { return meter_; }

private:
    explicit ClipRecorder(std::unique_ptr<StreamingPCMRecorder> stream) : stream_(std::move(stream)) {}
    std::unique_ptr<StreamingPCMRecorder> stream_;
    float meter_ = kSilenceDb;
};

}  // namespace murmurly
