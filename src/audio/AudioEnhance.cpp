#include "audio/AudioEnhance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include "audio/WavFile.h"

namespace murmurly::AudioEnhance {

namespace {

Outcome passthrough(std::string_view wav, const char* why) {
    return Outcome{std::string(wav), std::string("passthrough \xE2\x80\x94 ") + why, false};
}

}  // namespace

std::optional<ParsedWav> parse(std::string_view wav) {
    if (wav.size() < 45) return std::nullopt;
    auto pcm = WavFile::readPcm16Mono(wav);
    if (!pcm) return std::nullopt;
    return ParsedWav{std::move(pcm->samples), static_cast<double>(pcm->sampleRate)};
}

namespace {

// The cookbook high-pass as a running filter, so that conditioning can filter while it converts
// and measures in one pass over the samples.
class HighPass {
public:
    HighPass(double sampleRate, double first) {
        const double w0 = 2 * std::numbers::pi * highPassHz / sampleRate;
        const double k = std::cos(w0);
        const double alpha = std::sin(w0) / std::numbers::sqrt2;
        const double a0 = 1 + alpha;
        b0_ = (1 + k) / 2 / a0;
        b1_ = -(1 + k) / a0;
        b2_ = b0_;
        a1_ = 2 * k / a0;
        a2_ = (1 - alpha) / a0;
        // Previous inputs start at the first sample so that a DC offset at the start causes no step.
        x1_ = first;
        x2_ = first;
    }
    double step(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ + a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

constexpr double kFromInt16 = 3.0517578125e-5;

}  // namespace

void highPass(std::vector<double>& samples, double sampleRate) {
    if (!(sampleRate > 2 * highPassHz) || samples.empty()) return;
    HighPass filter(sampleRate, samples.front());
    for (double& s : samples) s = filter.step(s);
}

std::string write(std::span<const std::int16_t> samples, double sampleRate) {
    // Recorded clips are far inside these limits; clamping keeps a hostile rate from being UB.
    const double rate = std::clamp(sampleRate, 0.0, 4294967295.0);
    return WavFile::write(samples, static_cast<std::uint32_t>(rate));
}

Outcome enhance(std::string_view wav) {
    auto parsed = parse(wav);
    if (!parsed) return passthrough(wav, "not a 16-bit mono PCM wav");
    if (parsed->samples.size() < kMinSamples) return passthrough(wav, "clip too short to measure");

    // One pass converts, filters and measures; a minute of audio is a million samples, and the
    // dictation waits for this.
    const std::vector<std::int16_t>& in = parsed->samples;
    const std::size_t n = in.size();
    std::unique_ptr<double[]> x(new double[n]);  // every element is written below
    const bool filtering = parsed->sampleRate > 2 * highPassHz;
    HighPass filter(filtering ? parsed->sampleRate : 2 * highPassHz + 1, in.front() * kFromInt16);
    double peak = 0, sumSquares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double converted = in[i] * kFromInt16;
        const double v = filtering ? filter.step(converted) : converted;
        x[i] = v;
        peak = std::max(peak, std::abs(v));
        sumSquares += v * v;
    }
    if (!(peak > 0)) return passthrough(wav, "clip is silence");
    const double rms = std::sqrt(sumSquares / static_cast<double>(n));

    const double gain = std::clamp(std::min(targetRMS / rms, targetPeak / peak), 1.0, maxGain);
    std::string out = WavFile::header(static_cast<std::uint32_t>(std::clamp(parsed->sampleRate, 0.0, 4294967295.0)),
                                      static_cast<std::uint32_t>(2 * n));
    const std::size_t start = out.size();
    out.resize(start + 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // Rounds half away from zero, as std::round does, without its library call per sample:
        // clamped first, the truncation and the fraction are exact.
        const double v = std::clamp(gain * x[i] * 32767.0, -32768.0, 32767.0);
        auto t = static_cast<std::int32_t>(v);
        const double fraction = v - t;
        if (fraction >= 0.5) ++t;
        else if (fraction <= -0.5) --t;
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(t));
        out[start + 2 * i] = static_cast<char>(u & 0xff);
        out[start + 2 * i + 1] = static_cast<char>(u >> 8);
    }

    char note[128];
    std::snprintf(note, sizeof note, "high-pass %.0f Hz, gain %+.1f dB (peak %.1f dBFS)", highPassHz,
                  20 * std::log10(gain), 20 * std::log10(peak));
    return Outcome{std::move(out), note, true};
}

}  // namespace murmurly::AudioEnhance
