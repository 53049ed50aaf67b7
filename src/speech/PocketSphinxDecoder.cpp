#include "speech/PocketSphinxDecoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <mutex>


namespace murmurly::speech {

namespace {

constexpr const char* kAcoustic = "en-us";
constexpr const char* kLanguageModel = "en-us.lm.bin";
constexpr const char* kDictionary = "cmudict-en-us.dict";

std::string notInstalled(const std::filesystem::path& directory, const std::string& what) {
    return "The offline model is not installed: " + what + " missing in " + directory.string() +
           " (install the " + PocketSphinxDecoder::kModelPackage + " package)";
}

// The library ends the process (exit) on some malformed model files instead of failing, so each
// file's opening bytes are checked before it is handed over: a damaged or foreign file is then a
// message. Truncated files with a good header fail inside the library, which it reports.
bool startsWith(const std::filesystem::path& file, std::initializer_list<std::string_view> prefixes) {
    std::ifstream in(file, std::ios::binary);
    char head[32] = {};
    in.read(head, sizeof head);
    const std::string_view got(head, static_cast<std::size_t>(in.gcount()));
    for (auto prefix : prefixes) {
        if (got.starts_with(prefix)) return true;
    }
    return false;
}

std::string damaged(const std::filesystem::path& directory) {
    return "The offline model in " + directory.string() + " is damaged (reinstall the " +
           PocketSphinxDecoder::kModelPackage + " package)";
}

std::string lowerASCII(std::string word) {
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return word;
}

}  // namespace

std::vector<std::filesystem::path> PocketSphinxDecoder::requiredFiles() {
    const std::filesystem::path acoustic = kAcoustic;
    return {acoustic / "mdef", acoustic / "means", acoustic / "variances", acoustic / "transition_matrices",
            acoustic / "feat.params", kLanguageModel, kDictionary};
}

std::optional<Error> PocketSphinxDecoder::checkModel(const std::filesystem::path& directory) {
    std::error_code ec;
    for (const auto& file : requiredFiles()) {
        if (!std::filesystem::is_regular_file(directory / file, ec)) return Error{notInstalled(directory, file.string())};
    }
    const std::filesystem::path acoustic = directory / kAcoustic;
    const bool intact = startsWith(acoustic / "mdef", {"BMDF", "0.3\n"}) &&
                        startsWith(acoustic / "means", {"s3\n"}) && startsWith(acoustic / "variances", {"s3\n"}) &&
                        startsWith(acoustic / "transition_matrices", {"s3\n"}) &&
                        startsWith(directory / kLanguageModel, {"Trie Language Model", "Darpa Trie LM", "\\data\\"}) &&
                        std::filesystem::file_size(directory / kDictionary, ec) > 0;
    if (!intact) return Error{damaged(directory)};
    return std::nullopt;
}

Result<std::unique_ptr<PocketSphinxDecoder>> PocketSphinxDecoder::load(const std::filesystem::path& directory) {
    if (auto missing = checkModel(directory)) return *missing;
    // The library logs every step of loading to standard error; the app keeps its own log.
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    // One pass only: the second passes (fwdflat, bestpath) re-search the whole utterance when it
    // ends, which made the key release of a streamed 10 s dictation wait 0.65-1 s instead of 0.1 s
    // and, on the testdata recordings, made no fewer word errors (24 % with them, 17 % without).
    const std::string hmm = (directory / kAcoustic).string();
    const std::string lm = (directory / kLanguageModel).string();
    const std::string dict = (directory / kDictionary).string();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                   dict.c_str(), "-samprate", "16000", "-fwdflat", "no", "-bestpath", "no", nullptr);
    if (!config) return Error{"The offline model could not be read from " + directory.string()};
    ps_decoder_t* decoder = ps_init(config);
    if (!decoder) {
        cmd_ln_free_r(config);
        return Error{damaged(directory)};
    }
    return std::unique_ptr<PocketSphinxDecoder>(new PocketSphinxDecoder(decoder, config));
}

PocketSphinxDecoder::~PocketSphinxDecoder() {
    if (inUtterance_) ps_end_utt(decoder_);
    ps_free(decoder_);
    cmd_ln_free_r(config_);
}

std::vector<std::string> PocketSphinxDecoder::unknownWords(const std::vector<std::string>& terms) {
    std::vector<std::string> unknown;
    for (const auto& term : terms) {
        std::size_t at = 0;
        while (at < term.size()) {
            const std::size_t space = term.find(' ', at);
            const std::size_t end = space == std::string::npos ? term.size() : space;
            std::string word = lowerASCII(term.substr(at, end - at));
            at = end + 1;
            if (word.empty()) continue;
            if (char* phones = ps_lookup_word(decoder_, word.c_str())) {
                ckd_free(phones);
                continue;
            }
            if (std::find(unknown.begin(), unknown.end(), word) == unknown.end()) unknown.push_back(word);
        }
    }
    return unknown;
}

Status PocketSphinxDecoder::begin() {
    if (inUtterance_) ps_end_utt(decoder_);
    inUtterance_ = false;
    if (ps_start_utt(decoder_) < 0) return Error{"The offline recogniser could not start"};
    inUtterance_ = true;
    return Ok{};
}

Status PocketSphinxDecoder::feed(std::span<const std::int16_t> samples) {
    if (!inUtterance_) return Error{"The offline recogniser was interrupted"};
    if (samples.empty()) return Ok{};
    if (ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE) < 0) {
        ps_end_utt(decoder_);
        inUtterance_ = false;
        return Error{"The offline recogniser failed while decoding"};
    }
    return Ok{};
}

std::string PocketSphinxDecoder::hypothesis() {
    int32 score = 0;
    const char* hyp = ps_get_hyp(decoder_, &score);
    return hyp ? std::string(hyp) : std::string();
}

std::string PocketSphinxDecoder::partial() { return inUtterance_ ? hypothesis() : std::string(); }

Result<std::string> PocketSphinxDecoder::end() {
    if (!inUtterance_) return Error{"The offline recogniser was interrupted"};
    inUtterance_ = false;
    if (ps_end_utt(decoder_) < 0) return Error{"The offline recogniser failed while decoding"};
    return hypothesis();
}

Result<std::string> PocketSphinxDecoder::decode(std::span<const std::int16_t> samples) {
    // The whole clip is there: its cepstral mean is taken over all of it (batch), which makes the
    // words independent of the clip's level (a conditioned clip is louder than the microphone) and
    // of whatever was decoded before. The running mean that streams adapt is kept for them.
    feat_t* features = ps_get_feat(decoder_);
    cmn_t* normaliser = features->cmn_struct;
    std::vector<mfcc_t> runningMean(static_cast<std::size_t>(normaliser->veclen));
    cmn_live_get(normaliser, runningMean.data());
    const cmn_type_t mode = features->cmn;
    features->cmn = CMN_BATCH;
    Result<std::string> result = Error{"The offline recogniser failed while decoding"};
    if (auto started = begin(); !started) {
        result = started.error();
    } else if (!samples.empty() && ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE) < 0) {
        ps_end_utt(decoder_);
        inUtterance_ = false;
    } else {
        result = end();
    }
    features->cmn = mode;
    cmn_live_set(normaliser, runningMean.data());
    return result;
}

}  // namespace murmurly::speech
