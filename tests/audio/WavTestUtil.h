#pragma once
// Builds WAV files byte by byte for the parser tests, so that a case can lie about sizes, order
// its chunks freely or stop anywhere.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murmurly::testing {

inline void putU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

inline void putU32(std::string& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}

inline std::string chunk(std::string_view id, std::string_view body, std::uint32_t declared) {
    std::string c(id);
    putU32(c, declared);
    c += body;
    return c;
}
inline std::string chunk(std::string_view id, std::string_view body) {
    std::string c = chunk(id, body, static_cast<std::uint32_t>(body.size()));
    if (body.size() % 2) c.push_back('\0');
    return c;
}

inline std::string fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           std::uint16_t blockAlign = 0) {
    if (blockAlign == 0) blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    std::string b;
    putU16(b, tag);
    putU16(b, channels);
    putU32(b, rate);
    putU32(b, rate * blockAlign);
    putU16(b, blockAlign);
    putU16(b, bits);
    return b;
}

inline std::string sampleBytes(const std::vector<std::int16_t>& samples) {
    std::string b;
    for (auto s : samples) putU16(b, static_cast<std::uint16_t>(s));
    return b;
}

// "RIFF" + size + "WAVE" + the chunks given.
inline std::string riff(const std::string& chunks) {
    std::string out = "RIFF";
    putU32(out, static_cast<std::uint32_t>(4 + chunks.size()));
    out += "WAVE";
    out += chunks;
    return out;
}

inline std::string pcm16Wav(const std::vector<std::int16_t>& samples, std::uint32_t rate = 16000) {
    return riff(chunk("fmt ", fmtBody(1, 1, rate, 16)) + chunk("data", sampleBytes(samples)));
}

}  // namespace murmurly::testing
