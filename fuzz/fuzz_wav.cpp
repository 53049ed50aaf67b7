// Recorded clips (WAV): the reader, the Soniox header finder, the enhancer, the iFlytek PCM
// extraction and the loudness probe on any bytes. Every offset they answer lies inside the
// bytes; a clip they read, written out again, reads back as the same samples.
#include <cmath>

#include "FuzzCheck.h"
#include "audio/AudioEnhance.h"
#include "audio/SonioxWAVHeader.h"
#include "audio/WavFile.h"
#include "speech/Xfyun.h"
#include "text/TextFilters.h"

using murmurly::SonioxWAVHeader;
using murmurly::WavFile;
namespace AudioEnhance = murmurly::AudioEnhance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = murmurly::fuzz::bytes(data, size);

    WavFile::walkChunks(bytes, [&](const murmurly::WavChunk& chunk) {
        FUZZ_REQUIRE(chunk.id.size() == 4);
        FUZZ_REQUIRE(chunk.bodyOffset == chunk.offset + 8);
        FUZZ_REQUIRE(chunk.bodyOffset + chunk.body.size() <= bytes.size());
        FUZZ_REQUIRE(chunk.body.size() <= chunk.size);
        if (chunk.id == "fmt ") (void)WavFile::readFormat(chunk.body);
        return true;
    });

    if (auto pcm = WavFile::readPcm16Mono(bytes)) {
        FUZZ_REQUIRE(!pcm->samples.empty());
        FUZZ_REQUIRE(pcm->samples.size() * 2 <= bytes.size());
        const std::string written = WavFile::write(pcm->samples, pcm->sampleRate);
        auto again = WavFile::readPcm16Mono(written);
        FUZZ_REQUIRE(again && again->samples == pcm->samples && again->sampleRate == pcm->sampleRate);
    }

    auto header = SonioxWAVHeader::parse(bytes);
    if (!header) {
        FUZZ_REQUIRE(!header.message().empty());
    } else if (header.value()) {
        const SonioxWAVHeader& h = *header.value();
        FUZZ_REQUIRE(h.audioOffset >= 12 && static_cast<std::size_t>(h.audioOffset) <= bytes.size());
        FUZZ_REQUIRE(h.audioBytes >= 0);
        // A prefix that held the whole header finds the same header.
        auto prefix = SonioxWAVHeader::parse(bytes.substr(0, static_cast<std::size_t>(h.audioOffset)));
        FUZZ_REQUIRE(prefix.ok() && prefix.value() && prefix.value()->audioOffset == h.audioOffset);
    }

    const AudioEnhance::Outcome enhanced = AudioEnhance::enhance(bytes);
    FUZZ_REQUIRE(!enhanced.note.empty());
    if (enhanced.changed) {
        auto parsed = AudioEnhance::parse(enhanced.data);
        FUZZ_REQUIRE(parsed.has_value());
    } else {
        FUZZ_REQUIRE(enhanced.data == bytes);
    }

    if (auto pcm = murmurly::speech::Xfyun::pcm(bytes)) FUZZ_REQUIRE(pcm->size() % 2 == 0);

    if (auto rms = murmurly::TextFilters::loudestWindowRMS(bytes)) {
        FUZZ_REQUIRE(std::isfinite(*rms) && *rms >= 0.0 && *rms <= 1.0 + 1e-9);
    }
    return 0;
}
