#pragma once
// The offline engine: one PocketSphinx decoder on its own serial queue (never the main thread),
// loaded once ahead of the first dictation and kept while the offline model is chosen, released
// when another model is. It transcribes finished clips and streams: the PCM of a recording is
// decoded while the user speaks, so that at release only the tail is left. Every completion and
// update is posted to the main queue.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Executor.h"
#include "base/Log.h"
#include "base/Result.h"
#include "speech/LiveSpeechUpdate.h"
#include "speech/PocketSphinxDecoder.h"

namespace murmurly::speech {

class OfflineStream;

class OfflineEngine : public std::enable_shared_from_this<OfflineEngine> {
public:
    using Completion = std::function<void(Result<std::string>)>;

    struct Options {
        Executor& executor;
        std::filesystem::path modelDirectory = PocketSphinxDecoder::kDefaultModelDirectory;
        LogFn log;  // called on the engine's queue
    };

    static std::shared_ptr<OfflineEngine> make(Options options);
    // The process's engine while anyone holds it, made with the first caller's executor (the app
    // has one), logging to the shared settings store's log.
    static std::shared_ptr<OfflineEngine> shared(Executor& executor);

    // Any thread. Loading happens on the engine's queue; a second call while loaded does nothing.
    void preload();
    // Any thread. Drops the decoder (after any work already queued).
    void release();
    bool loaded() const { return loaded_.load(); }
    const std::filesystem::path& modelDirectory() const { return options_.modelDirectory; }

    // A conditioned 16 kHz mono 16-bit WAV. `terms` are the personal dictionary's words.
    void transcribe(std::string wav, std::vector<std::string> terms, Completion completion);
    // Raw PCM (16 kHz mono 16-bit little-endian), already extracted.
    void transcribePCM(std::vector<std::int16_t> samples, std::vector<std::string> terms, Completion completion);

    // A streamed utterance; `onUpdate` receives each new partial text on the main queue.
    std::shared_ptr<OfflineStream> startStream(std::vector<std::string> terms,
                                               std::function<void(const LiveSpeechUpdate&)> onUpdate);

    static constexpr const char* kNotPCM = "Recording isn't 16 kHz mono PCM, which the offline engine requires";

private:
    friend class OfflineStream;
    explicit OfflineEngine(Options options);
    // On the queue: the decoder, loading it first when needed.
    Result<PocketSphinxDecoder*> decoder();
    void reportUnknownWords(const std::vector<std::string>& terms);
    void deliver(Completion completion, Result<std::string> result);
    void log(const std::string& line) const;

    Options options_;
    std::shared_ptr<Queue> queue_;
    // Queue only.
    std::unique_ptr<PocketSphinxDecoder> decoder_;
    std::set<std::string> reportedUnknown_;
    std::string lastLoadError_;
    std::uint64_t activeStream_ = 0;
    std::uint64_t nextStream_ = 0;
    std::atomic<bool> loaded_{false};
};

// One streamed utterance. appendPCM from the capture thread; finish and cancel from anywhere.
class OfflineStream : public std::enable_shared_from_this<OfflineStream> {
public:
    OfflineStream(std::shared_ptr<OfflineEngine> engine, std::uint64_t id,
                  std::function<void(const LiveSpeechUpdate&)> onUpdate);
    void appendPCM(std::string_view bytes);
    // The final text or the failure, once, on the main queue.
    void finish(OfflineEngine::Completion completion);
    void cancel();

private:
    void failed(Error error);

    std::shared_ptr<OfflineEngine> engine_;
    const std::uint64_t id_;
    std::function<void(const LiveSpeechUpdate&)> onUpdate_;
    // Capture thread only: an odd byte waiting for its partner.
    std::string carry_;
    // Queue only.
    std::optional<Error> error_;
    std::string lastPartial_;
    bool closed_ = false;  // finished or cancelled: chunks queued before that still count
    std::atomic<bool> done_{false};
};

}  // namespace murmurly::speech
