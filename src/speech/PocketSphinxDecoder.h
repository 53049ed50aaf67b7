#pragma once
// One PocketSphinx decoder with the US English model: loaded from a model directory, then fed
// 16 kHz mono 16-bit PCM one utterance at a time. Not thread-safe: its owner keeps every call on
// one serial queue. Loading costs about half a second and 100 MB, so it is done once and kept.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Result.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace murmurly::speech {

class PocketSphinxDecoder {
public:
    // Where Debian's pocketsphinx-en-us puts the model.
    static constexpr const char* kDefaultModelDirectory = "/usr/share/pocketsphinx/model/en-us";
    static constexpr const char* kModelPackage = "pocketsphinx-en-us";
    static constexpr int kSampleRate = 16000;

    // The files of the model directory the decoder needs, relative to it.
    static std::vector<std::filesystem::path> requiredFiles();
    // Nothing when every required file is present, else the "not installed" message.
    static std::optional<Error> checkModel(const std::filesystem::path& directory);

    static Result<std::unique_ptr<PocketSphinxDecoder>> load(const std::filesystem::path& directory);
    ~PocketSphinxDecoder();
    PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
    PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

    // The words of `terms` (split on spaces, compared in lower case) the pronunciation dictionary
    // lacks. They cannot be recognised: the model has no way to spell out new words.
    std::vector<std::string> unknownWords(const std::vector<std::string>& terms);

    // An utterance: begin, feed any number of times, end. Feeding while no utterance runs fails.
    Status begin();
    Status feed(std::span<const std::int16_t> samples);
    // The best hypothesis so far (empty before the first word).
    std::string partial();
    Result<std::string> end();
    bool inUtterance() const { return inUtterance_; }

    // The whole of `samples` as one utterance.
    Result<std::string> decode(std::span<const std::int16_t> samples);

private:
    PocketSphinxDecoder(ps_decoder_s* decoder, cmd_ln_s* config) : decoder_(decoder), config_(config) {}
    std::string hypothesis();

    ps_decoder_s* decoder_;
    cmd_ln_s* config_;
    bool inUtterance_ = false;
};

}  // namespace murmurly::speech
