#pragma once
// Finds the 16 kHz mono PCM data inside a clip file so that its raw samples can be streamed.
// Works on a prefix of the file: a header cut short answers "need more" rather than failing.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/Result.h"

namespace murmurly {

struct SonioxWAVHeader {
    std::int64_t audioOffset = 0;  // byte offset of the PCM data in the file
    std::int64_t audioBytes = 0;   // the size the "data" chunk declares

    // A header; nullopt when the bytes end before the header does; an Error (the Soniox failure
    // message) for a file that can never be used.
    static Result<std::optional<SonioxWAVHeader>> parse(std::string_view bytes);

    static constexpr const char* kNotWav = "Recording is not a WAV file";
    static constexpr const char* kNeeds16kMono = "Recording needs 16 kHz mono PCM audio";
    static constexpr const char* kInvalidFormat = "Invalid WAV format";
};

}  // namespace murmurly
