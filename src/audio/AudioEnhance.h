#pragma once
// Conditions a recorded clip before it is sent for transcription: an 80 Hz high-pass removes
// rumble, then quiet speech is brought up to a common loudness without clipping. Stateless.
// The clip on disk is never modified; only the bytes sent change.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmurly::AudioEnhance {

inline constexpr double highPassHz = 80.0;
inline constexpr double targetRMS = 0.1;     // -20 dBFS
inline constexpr double targetPeak = 0.841;  // about -1.5 dBFS
inline constexpr double maxGain = 15.85;     // about +24 dB
// 0.1 s at 16 kHz: anything shorter is too short to measure.
inline constexpr std::size_t kMinSamples = 1600;

struct Outcome {
    std::string data;  // the WAV bytes to send
    std::string note;  // one line for the log
    bool changed = false;  // data is a new file, not the input
};

struct ParsedWav {
    std::vector<std::int16_t> samples;
    double sampleRate = 0;
};

// Never fails: input it cannot or need not process comes back byte for byte with a
// "passthrough — …" note.
Outcome enhance(std::string_view wav);
// Uncompressed 16-bit mono PCM WAV only; nullopt for anything else.
std::optional<ParsedWav> parse(std::string_view wav);
// Second-order Butterworth high-pass at highPassHz, in place, once, forwards.
void highPass(std::vector<double>& samples, double sampleRate);
// A canonical 44-byte-header PCM WAV.
std::string write(std::span<const std::int16_t> samples, double sampleRate);

}  // namespace murmurly::AudioEnhance
