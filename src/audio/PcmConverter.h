#pragma once
// Converts captured buffers in the device's format to 16 kHz mono signed 16-bit. The resampler
// (libsoxr) keeps its state across buffers, so a stream cut into arbitrary chunks - down to single
// frames - converts exactly as one long buffer would; it holds back a few samples, which flush()
// hands out at the end. A 16 kHz input is passed through without resampling, bit for bit.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/AudioInput.h"

struct soxr;

namespace murmurly {

class PcmConverter {
public:
    static constexpr double kTargetRate = 16000.0;

    // Nullptr when no converter can be made for that format.
    static std::unique_ptr<PcmConverter> create(const platform::AudioFormat& input);
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    const platform::AudioFormat& inputFormat() const { return input_; }

    // Appends the buffer's 16 kHz mono samples (channels mixed down) to `out`; false on a
    // resampler error or a buffer in another format.
    bool convert(const platform::AudioBuffer& buffer, std::vector<std::int16_t>& out);
    // Appends the samples the resampler still holds.
    void flush(std::vector<std::int16_t>& out);

private:
    explicit PcmConverter(const platform::AudioFormat& input) : input_(input) {}
    void mixDown(const platform::AudioBuffer& buffer);
    bool resample(const float* in, std::size_t frames, std::vector<std::int16_t>& out);

    platform::AudioFormat input_;
    soxr* soxr_ = nullptr;  // null when the input is already 16 kHz
    std::vector<float> mono_;
    std::vector<float> resampled_;
};

}  // namespace murmurly
