#include "audio/StreamingPCMRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/WavFile.h"

namespace murmurly {

Result<std::unique_ptr<StreamingPCMRecorder>> StreamingPCMRecorder::create(
    std::shared_ptr<MicrophoneInput> microphone, const std::filesystem::path& url, PCMFn onPCM,
    std::function<void()> onFirstAudio, MicrophoneInput::FailureFn onMicFailure, MicrophoneInput::WhenIdle whenIdle) {
    // Owner-only: the clip is the user's voice.
    const int fd = ::open(url.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!file) {
        const std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return Error{"Could not create " + url.string() + ": " + why};
    }
    // A placeholder header; stop() writes the real sizes.
    const std::string header = WavFile::header(WavFile::kClipSampleRate, 0);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        const std::string why = std::strerror(errno);
        std::fclose(file);
        return Error{"Could not write " + url.string() + ": " + why};
    }
    auto state = std::make_shared<State>();
    state->file = file;
    state->onPCM = std::move(onPCM);
    state->onFirstAudio = std::move(onFirstAudio);
    std::unique_ptr<StreamingPCMRecorder> recorder(new StreamingPCMRecorder(microphone, state));
    // A failure already on its way to the main queue when the caller stopped is no longer news;
    // stop() runs on the main queue too, so checking there is enough.
    MicrophoneInput::FailureFn onFailure;
    if (onMicFailure) {
        onFailure = [weakState = std::weak_ptr<State>(state), onMicFailure = std::move(onMicFailure)](const Error& e) {
            auto live = weakState.lock();
            if (!live) return;
            {
                std::lock_guard lock(live->lock);
                if (!live->accepting) return;
            }
            onMicFailure(e);
        };
    }
    recorder->token_ = microphone->attach([state](const platform::AudioBuffer& buffer) { state->consume(buffer); },
                                          std::move(onFailure), whenIdle);
    return recorder;
}

StreamingPCMRecorder::~StreamingPCMRecorder() { stop(); }

double StreamingPCMRecorder::currentTime() const {
    std::lock_guard lock(state_->lock);
    return static_cast<double>(state_->frames) / PcmConverter::kTargetRate;
}

float StreamingPCMRecorder::averagePower(int) const {
    std::lock_guard lock(state_->lock);
    return state_->power;
}

void StreamingPCMRecorder::stop() {
    bool wasAccepting;
    {
        std::lock_guard lock(state_->lock);
        wasAccepting = state_->accepting;
        state_->accepting = false;
        if (wasAccepting) state_->finish();
    }
    if (wasAccepting) microphone_->detach(token_);
}

void StreamingPCMRecorder::State::consume(const platform::AudioBuffer& buffer) {
    std::lock_guard guard(lock);
    if (!accepting || !file) return;
    if (!heard) {
        heard = true;
        if (onFirstAudio) onFirstAudio();
    }
    samples.clear();
    if (!converter || !(converter->inputFormat() == buffer.format)) {
        // The input changed under us (another device): keep the old device's tail, then go on
        // with a converter for the new format in the same file.
        if (converter) converter->flush(samples);
        converter = PcmConverter::create(buffer.format);
        if (!converter) {
            emit();
            return;
        }
    }
    if (!converter->convert(buffer, samples)) samples.clear();
    emit();
}

void StreamingPCMRecorder::State::emit() {
    if (samples.empty()) return;
    double sum = 0;
    for (std::int16_t s : samples) {
        const double v = s / 32768.0;
        sum += v * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
    power = static_cast<float>(20.0 * std::log10(std::max(rms, 1e-8)));

    bytes.clear();
    WavFile::appendSampleBytes(bytes, samples);
    if (onPCM) onPCM(bytes);
    // A write error is ignored: the stream goes on, and the clip is what could be written.
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    frames += samples.size();
}

void StreamingPCMRecorder::State::finish() {
    if (!file) return;
    samples.clear();
    if (converter) converter->flush(samples);
    emit();
    converter.reset();
    const std::uint64_t dataBytes = std::min<std::uint64_t>(frames * 2, std::numeric_limits<std::uint32_t>::max() - 36);
    const std::string header = WavFile::header(WavFile::kClipSampleRate, static_cast<std::uint32_t>(dataBytes));
    if (std::fseek(file, 0, SEEK_SET) == 0) std::fwrite(header.data(), 1, header.size(), file);
    std::fclose(file);
    file = nullptr;
}

}  // namespace murmurly
