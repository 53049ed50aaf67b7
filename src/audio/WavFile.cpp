#include "audio/WavFile.h"

#include <algorithm>

namespace murmurly {

namespace {

void putU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void putU32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

}  // namespace

std::uint16_t WavFile::readU16(std::string_view bytes, std::size_t offset) {
    const auto b0 = static_cast<unsigned char>(bytes[offset]);
    const auto b1 = static_cast<unsigned char>(bytes[offset + 1]);
    return static_cast<std::uint16_t>(b0 | (b1 << 8));
}

std::uint32_t WavFile::readU32(std::string_view bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return v;
}

bool WavFile::hasRiffWaveHeader(std::string_view bytes) {
    return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE";
}

void WavFile::walkChunks(std::string_view bytes, const std::function<bool(const WavChunk&)>& visit) {
    // 64-bit arithmetic: a declared size near 4 GiB must not wrap the offset.
    std::uint64_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const auto at = static_cast<std::size_t>(offset);
        WavChunk chunk;
        chunk.id = bytes.substr(at, 4);
        chunk.size = readU32(bytes, at + 4);
        chunk.offset = at;
        chunk.bodyOffset = at + 8;
        const std::uint64_t end = std::min<std::uint64_t>(offset + 8 + chunk.size, bytes.size());
        chunk.body = bytes.substr(chunk.bodyOffset, static_cast<std::size_t>(end) - chunk.bodyOffset);
        if (!visit(chunk)) return;
        offset += 8 + static_cast<std::uint64_t>(chunk.size) + (chunk.size & 1u);
    }
}

std::optional<WavFormat> WavFile::readFormat(std::string_view body) {
    if (body.size() < kFormatBodySize) return std::nullopt;
    WavFormat f;
    f.formatTag = readU16(body, 0);
    f.channels = readU16(body, 2);
    f.sampleRate = readU32(body, 4);
    f.byteRate = readU32(body, 8);
    f.blockAlign = readU16(body, 12);
    f.bitsPerSample = readU16(body, 14);
    return f;
}

std::optional<WavFile::Pcm16Mono> WavFile::readPcm16Mono(std::string_view bytes) {
    if (!hasRiffWaveHeader(bytes)) return std::nullopt;
    std::optional<WavFormat> format;
    bool usable = false;
    std::optional<std::string_view> data;
    walkChunks(bytes, [&](const WavChunk& chunk) {
        if (chunk.id == "fmt ") {
            // A "fmt " body shorter than its fixed fields cannot describe the samples.
            format = chunk.size >= kFormatBodySize ? readFormat(chunk.body) : std::nullopt;
            usable = format && format->isPcm16Mono();
        } else if (chunk.id == "data" && !data) {
            data = chunk.body;
        }
        return true;
    });
    if (!usable || !data || data->size() < 2) return std::nullopt;
    return Pcm16Mono{samplesFromBytes(*data), format->sampleRate};
}

std::vector<std::int16_t> WavFile::samplesFromBytes(std::string_view bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(readU16(bytes, 2 * i));
    }
    return samples;
}

void WavFile::appendSampleBytes(std::string& out, std::span<const std::int16_t> samples) {
    const std::size_t start = out.size();
    out.resize(start + 2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(samples[i]);
        out[start + 2 * i] = static_cast<char>(v & 0xff);
        out[start + 2 * i + 1] = static_cast<char>(v >> 8);
    }
}

std::string WavFile::header(std::uint32_t sampleRate, std::uint32_t dataBytes) {
    std::string h;
    h.reserve(kHeaderSize);
    h += "RIFF";
    putU32(h, 36u + dataBytes);
    h += "WAVE";
    h += "fmt ";
    putU32(h, 16);
    putU16(h, 1);  // PCM
    putU16(h, 1);  // mono
    putU32(h, sampleRate);
    putU32(h, sampleRate * 2u);  // byte rate
    putU16(h, 2);                // block align
    putU16(h, 16);               // bits per sample
    h += "data";
    putU32(h, dataBytes);
    return h;
}

std::string WavFile::write(std::span<const std::int16_t> samples, std::uint32_t sampleRate) {
    std::string out = header(sampleRate, static_cast<std::uint32_t>(2 * samples.size()));
    out.reserve(kHeaderSize + 2 * samples.size());
    appendSampleBytes(out, samples);
    return out;
}

}  // namespace murmurly
