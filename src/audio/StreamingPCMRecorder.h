#pragma once
// Records from the shared microphone when audio must reach a speech service while the user is
// still speaking: each buffer is converted to 16 kHz mono signed 16-bit, handed to onPCM at once
// and appended to the WAV clip, which stop() completes with the canonical 44-byte header (so the
// clip can still be transcribed or retried as a file).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "audio/DictationRecorder.h"
#include "audio/MicrophoneInput.h"
#include "audio/PcmConverter.h"
#include "base/Result.h"

namespace murmurly {

class StreamingPCMRecorder : public DictationRecorder {
public:
    // One chunk of little-endian signed 16-bit mono PCM at 16 kHz. Called on the audio thread
    // while the recorder's lock is held: copy or enqueue, nothing more.
    using PCMFn = std::function<void(std::string_view bytes)>;

    // Creates the clip file at `url`, then attaches to `microphone`. Fails with the file's error
    // (nothing is attached then). onMicFailure is the microphone's (see MicrophoneInput::attach),
    // on the main queue, never after stop(). After a streaming dictation a Bluetooth microphone
    // may stay warm (MicrophoneInput::keepWarm) unless `whenIdle` says otherwise.
    static Result<std::unique_ptr<StreamingPCMRecorder>> create(
        std::shared_ptr<MicrophoneInput> microphone, const std::filesystem::path& url, PCMFn onPCM,
        std::function<void()> onFirstAudio, MicrophoneInput::FailureFn onMicFailure,
        MicrophoneInput::WhenIdle whenIdle = MicrophoneInput::WhenIdle::keepWarm);
    ~StreamingPCMRecorder() override;

    double currentTime() const override;
    // Detaches once; after it returns no further callback is made and the clip is complete.
    void stop() override;
    void updateMeters() override {}
    float averagePower(int forChannel) const override;

    // The buffer consumer the microphone calls; public so tests can feed buffers directly.
    void consume(const platform::AudioBuffer& buffer) { state_->consume(buffer); }

private:
    struct State {
        mutable std::mutex lock;
        std::FILE* file = nullptr;
        std::unique_ptr<PcmConverter> converter;
        std::uint64_t frames = 0;
        float power = kSilenceDb;
        bool accepting = true;
        bool heard = false;
        PCMFn onPCM;
        std::function<void()> onFirstAudio;
        std::vector<std::int16_t> samples;  // reused per buffer
        std::string bytes;                  // reused per buffer

        void consume(const platform::AudioBuffer& buffer);
        // Under lock: level, onPCM, file append.
        void emit();
        // Under lock: flushes the resampler and completes the file.
        void finish();
    };

    StreamingPCMRecorder(std::shared_ptr<MicrophoneInput> microphone, std::shared_ptr<State> state)
        : microphone_(std::move(microphone)), state_(std::move(state)) {}

    std::shared_ptr<MicrophoneInput> microphone_;
    std::shared_ptr<State> state_;  // shared with the consumer, which may outlive this object briefly
    int token_ = 0;
};

}  // namespace murmurly
