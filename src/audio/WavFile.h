#pragma once
// The small RIFF/WAVE reader and writer shared by the recorders, the enhancer and the speech
// services. Bytes travel as std::string (as elsewhere in the core). Every read is bounded by the
// bytes present: a header that claims more than the file holds is clamped, never followed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmurly {

// The fields of a "fmt " chunk body (the first 16 bytes, little-endian).
struct WavFormat {
    std::uint16_t formatTag = 0;  // 1 = integer PCM
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;

    bool isPcm16Mono() const { return formatTag == 1 && channels == 1 && bitsPerSample == 16; }
};

// One chunk met while walking a file.
struct WavChunk {
    std::string_view id;        // four characters
    std::uint32_t size = 0;     // as declared by the file
    std::size_t offset = 0;     // of the chunk header
    std::size_t bodyOffset = 0; // offset + 8
    std::string_view body;      // the body, clamped to the bytes present
};

class WavFile {
public:
    static constexpr std::size_t kHeaderSize = 44;
    static constexpr std::size_t kFormatBodySize = 16;
    // The clip format of every recording: 16 kHz, mono, signed 16-bit little-endian.
    static constexpr std::uint32_t kClipSampleRate = 16000;

    // "RIFF" at 0 and "WAVE" at 8 (needs at least 12 bytes).
    static bool hasRiffWaveHeader(std::string_view bytes);

    // Walks the chunks from byte 12 while at least 8 bytes remain. The next chunk starts after the
    // declared size plus one pad byte when the size is odd. `visit` returns false to stop.
    static void walkChunks(std::string_view bytes, const std::function<bool(const WavChunk&)>& visit);

    // Reads a "fmt " body; nullopt when fewer than 16 bytes of it are present.
    static std::optional<WavFormat> readFormat(std::string_view body);

    // 16-bit mono PCM from a whole file: the last "fmt " chunk decides whether the file is usable,
    // the first "data" chunk gives the samples (up to the end of the file when it claims more).
    // Nullopt for anything else, or when fewer than 2 data bytes are present.
    struct Pcm16Mono {
        std::vector<std::int16_t> samples;
        std::uint32_t sampleRate = 0;
    };
    static std::optional<Pcm16Mono> readPcm16Mono(std::string_view bytes);

    // Little-endian signed 16-bit samples from raw bytes (an odd final byte is ignored).
    static std::vector<std::int16_t> samplesFromBytes(std::string_view bytes);
    // Appends samples as little-endian bytes.
    static void appendSampleBytes(std::string& out, std::span<const std::int16_t> samples);

    // The canonical 44-byte header of a mono 16-bit PCM file holding `dataBytes` bytes of samples.
    static std::string header(std::uint32_t sampleRate, std::uint32_t dataBytes);
    // A complete mono 16-bit PCM file.
    static std::string write(std::span<const std::int16_t> samples, std::uint32_t sampleRate);

    static std::uint16_t readU16(std::string_view bytes, std::size_t offset);
    static std::uint32_t readU32(std::string_view bytes, std::size_t offset);
};

}  // namespace murmurly
