#include "audio/AudioEnhance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

void highPass(std::vector<double>& samples, double sampleRate) {
    if (!(sampleRate > 2 * highPassHz) || samples.empty()) return;
    const double w0 = 2 * std::numbers::pi * highPassHz / sampleRate;
    const double k = std::cos(w0);
    const double alpha = std::sin(w0) / std::numbers::sqrt2;
    const double a0 = 1 + alpha;
    const double b0 = (1 + k) / 2 / a0;
    const double b1 = -(1 + k) / a0;
    const double b2 = b0;
    const double a1 = 2 * k / a0;
    const double a2 = (1 - alpha) / a0;
    // Previous inputs start at the first sample so that a DC offset at the start causes no step.
    double x1 = samples.front(), x2 = samples.front();
    double y1 = 0, y2 = 0;
    for (double& s : samples) {
        const double x = s;
        const double y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        s = y;
    }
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

    std::vector<double> x(parsed->samples.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = parsed->samples[i] * 3.0517578125e-5;
    highPass(x, parsed->sampleRate);

    double peak = 0, sumSquares = 0;
    for (double v : x) {
        peak = std::max(peak, std::abs(v));
        sumSquares += v * v;
    }
    if (!(peak > 0)) return passthrough(wav, "clip is silence");
    const double rms = std::sqrt(sumSquares / static_cast<double>(x.size()));

    const double gain = std::clamp(std::min(targetRMS / rms, targetPeak / peak), 1.0, maxGain);
    std::vector<std::int16_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Rounds half away from zero, as std::round does, without its library call per sample (a
        // minute of audio is a million of them): clamped first, the truncation and the fraction
        // are exact.
        const double v = std::clamp(gain * x[i] * 32767.0, -32768.0, 32767.0);
        auto t = static_cast<std::int32_t>(v);
        const double fraction = v - t;
        if (fraction >= 0.5) ++t;
        else if (fraction <= -0.5) --t;
        out[i] = static_cast<std::int16_t>(t);
    }

    char note[128];
    std::snprintf(note, sizeof note, "high-pass %.0f Hz, gain %+.1f dB (peak %.1f dBFS)", highPassHz,
                  20 * std::log10(gain), 20 * std::log10(peak));
    return Outcome{write(out, parsed->sampleRate), note, true};
}

}  // namespace murmurly::AudioEnhance
