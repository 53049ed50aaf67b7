#include "audio/SonioxWAVHeader.h"

#include "audio/WavFile.h"

namespace murmurly {

Result<std::optional<SonioxWAVHeader>> SonioxWAVHeader::parse(std::string_view bytes) {
    if (bytes.size() < 12) return std::optional<SonioxWAVHeader>{};
    if (!WavFile::hasRiffWaveHeader(bytes)) return Error{kNotWav};

    enum class Verdict { Walking, NeedMore, Found, Failed };
    Verdict verdict = Verdict::Walking;
    const char* failure = nullptr;
    bool formatValid = false;
    SonioxWAVHeader header;
    WavFile::walkChunks(bytes, [&](const WavChunk& chunk) {
        if (chunk.id == "data") {
            if (!formatValid) {
                verdict = Verdict::Failed;
                failure = kNeeds16kMono;
                return false;
            }
            header.audioOffset = static_cast<std::int64_t>(chunk.bodyOffset);
            header.audioBytes = chunk.size;
            verdict = Verdict::Found;
            return false;
        }
        if (chunk.id == "fmt ") {
            if (chunk.size < WavFile::kFormatBodySize) {
                verdict = Verdict::Failed;
                failure = kInvalidFormat;
                return false;
            }
            const auto f = WavFile::readFormat(chunk.body);
            if (!f) {
                verdict = Verdict::NeedMore;
                return false;
            }
            formatValid = f->formatTag == 1 && f->channels == 1 && f->sampleRate == 16000 &&
                          f->blockAlign == 2 && f->bitsPerSample == 16;
        }
        return true;
    });
    switch (verdict) {
        case Verdict::Found: return std::optional<SonioxWAVHeader>{header};
        case Verdict::Failed: return Error{failure};
        case Verdict::Walking:
        case Verdict::NeedMore: break;
    }
    return std::optional<SonioxWAVHeader>{};
}

}  // namespace murmurly
