#include "audio/PcmConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace murmurly {

namespace {

inline std::int16_t toInt16(float v) {
    const float scaled = std::nearbyint(v * 32768.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

inline float sampleAt(const std::uint8_t* p, platform::SampleType type) {
    using platform::SampleType;
    switch (type) {
        case SampleType::UInt8: return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        case SampleType::Int16: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return static_cast<float>(v) / 32768.0f;
        }
        case SampleType::Int24: {
            std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                                        (static_cast<std::uint32_t>(p[1]) << 8) |
                                                        (static_cast<std::uint32_t>(p[2]) << 16));
            if (v & 0x800000) v -= 0x1000000;
            return static_cast<float>(v) / 8388608.0f;
        }
        case SampleType::Int32: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(static_cast<double>(v) / 2147483648.0);
        }
        case SampleType::Float32: {
            float v;
            std::memcpy(&v, p, 4);
            return std::isfinite(v) ? v : 0.0f;
        }
    }
    return 0.0f;
}

}  // namespace

std::unique_ptr<PcmConverter> PcmConverter::create(const platform::AudioFormat& input) {
    if (!input.usable() || input.channels > 64 || !std::isfinite(input.sampleRate)) return nullptr;
    std::unique_ptr<PcmConverter> c(new PcmConverter(input));
    if (input.sampleRate != kTargetRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        c->soxr_ = soxr_create(input.sampleRate, kTargetRate, 1, &error, &io, &quality, nullptr);
        if (error || !c->soxr_) return nullptr;
    }
    return c;
}

PcmConverter::~PcmConverter() {
    if (soxr_) soxr_delete(soxr_);
}

void PcmConverter::mixDown(const platform::AudioBuffer& buffer) {
    const int channels = input_.channels;
    const std::size_t width = static_cast<std::size_t>(platform::bytesPerSample(input_.sampleType));
    mono_.resize(buffer.frames);
    const std::uint8_t* p = buffer.data;
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t f = 0; f < buffer.frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c, p += width) sum += sampleAt(p, input_.sampleType);
        mono_[f] = channels == 1 ? sum : sum * scale;
    }
}

bool PcmConverter::resample(const float* in, std::size_t frames, std::vector<std::int16_t>& out) {
    // Room for the proportional output plus what the resampler may release from earlier input.
    const std::size_t capacity =
        static_cast<std::size_t>(static_cast<double>(frames) * kTargetRate / input_.sampleRate) + 64;
    resampled_.resize(capacity);
    std::size_t consumed = 0;
    while (true) {
        std::size_t used = 0, produced = 0;
        const soxr_error_t error =
            soxr_process(soxr_, in ? in + consumed : nullptr, in ? frames - consumed : 0, &used,
                         resampled_.data(), capacity, &produced);
        if (error) return false;
        consumed += used;
        for (std::size_t i = 0; i < produced; ++i) out.push_back(toInt16(resampled_[i]));
        // Go round again only while the output buffer came back full or input is left.
        if (produced < capacity && (!in || consumed >= frames)) break;
        if (produced == 0 && used == 0) break;
    }
    return true;
}

bool PcmConverter::convert(const platform::AudioBuffer& buffer, std::vector<std::int16_t>& out) {
    if (!(buffer.format == input_) || !buffer.data) return false;
    if (buffer.frames == 0) return true;
    mixDown(buffer);
    if (!soxr_) {
        out.reserve(out.size() + mono_.size());
        for (float v : mono_) out.push_back(toInt16(v));
        return true;
    }
    return resample(mono_.data(), mono_.size(), out);
}

void PcmConverter::flush(std::vector<std::int16_t>& out) {
    if (soxr_) resample(nullptr, 0, out);
}

}  // namespace murmurly
