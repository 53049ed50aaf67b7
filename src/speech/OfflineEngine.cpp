#include "speech/OfflineEngine.h"

#include <mutex>

#include "audio/AudioEnhance.h"
#include "settings/Config.h"

namespace murmurly::speech {

namespace {

constexpr const char* kInterrupted = "The offline recogniser was interrupted \xE2\x80\x94 try again";

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ", ";
        out += w;
    }
    return out;
}

std::vector<std::int16_t> samplesOf(std::string_view bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

}  // namespace

std::shared_ptr<OfflineEngine> OfflineEngine::make(Options options) {
    return std::shared_ptr<OfflineEngine>(new OfflineEngine(std::move(options)));
}

OfflineEngine::OfflineEngine(Options options)
    : options_(std::move(options)), queue_(options_.executor.makeSerialQueue("murmurly.offline")) {}

std::shared_ptr<OfflineEngine> OfflineEngine::shared(Executor& executor) {
    // Held by its users only (the microphone side and the file transcription): it goes away with
    // them, before the executor whose queues it uses.
    static std::mutex mutex;
    static std::weak_ptr<OfflineEngine> current;
    std::lock_guard lock(mutex);
    if (auto engine = current.lock()) return engine;
    auto engine = make({executor, PocketSphinxDecoder::kDefaultModelDirectory, [](const std::string& line) {
                            if (Config::hasShared()) Config::shared().log(line);
                        }});
    current = engine;
    return engine;
}

void OfflineEngine::log(const std::string& line) const {
    if (!options_.log) return;
    options_.executor.main().post([log = options_.log, line] { log(line); });
}

void OfflineEngine::deliver(Completion completion, Result<std::string> result) {
    options_.executor.main().post([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
    });
}

Result<PocketSphinxDecoder*> OfflineEngine::decoder() {
    if (decoder_) return decoder_.get();
    const MonoTime start = options_.executor.clock().now();
    auto loadedDecoder = PocketSphinxDecoder::load(options_.modelDirectory);
    if (!loadedDecoder) {
        // Each dictation tries again (the package may have been installed meanwhile); the log
        // says it once.
        if (loadedDecoder.message() != lastLoadError_) log("Offline: " + loadedDecoder.message());
        lastLoadError_ = loadedDecoder.message();
        return loadedDecoder.error();
    }
    lastLoadError_.clear();
    decoder_ = std::move(loadedDecoder.value());
    loaded_ = true;
    const double took = toSeconds(options_.executor.clock().now() - start);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", took);
    log("Offline: loaded the PocketSphinx model in " + std::string(text) + "s");
    return decoder_.get();
}

void OfflineEngine::preload() {
    queue_->post([self = shared_from_this()] { (void)self->decoder(); });
}

void OfflineEngine::release() {
    queue_->post([self = shared_from_this()] {
        if (!self->decoder_) return;
        self->decoder_.reset();
        self->activeStream_ = 0;
        self->loaded_ = false;
        self->log("Offline: released the PocketSphinx model");
    });
}

void OfflineEngine::reportUnknownWords(const std::vector<std::string>& terms) {
    if (terms.empty() || !decoder_) return;
    std::vector<std::string> fresh;
    for (auto& word : decoder_->unknownWords(terms)) {
        if (reportedUnknown_.insert(word).second) fresh.push_back(std::move(word));
    }
    if (fresh.empty()) return;
    log("Offline: " + std::to_string(fresh.size()) +
        " dictionary word(s) the offline model does not know, skipped: " + joined(fresh));
}

void OfflineEngine::transcribe(std::string wav, std::vector<std::string> terms, Completion completion) {
    queue_->post([self = shared_from_this(), wav = std::move(wav), terms = std::move(terms),
                  completion = std::move(completion)]() mutable {
        auto parsed = AudioEnhance::parse(wav);
        wav.clear();
        if (!parsed || parsed->sampleRate != PocketSphinxDecoder::kSampleRate) {
            self->deliver(std::move(completion), Error{kNotPCM});
            return;
        }
        self->transcribePCM(std::move(parsed->samples), std::move(terms), std::move(completion));
    });
}

void OfflineEngine::transcribePCM(std::vector<std::int16_t> samples, std::vector<std::string> terms,
                                  Completion completion) {
    auto work = [self = shared_from_this(), samples = std::move(samples), terms = std::move(terms),
                 completion = std::move(completion)]() mutable {
        auto decoder = self->decoder();
        if (!decoder) {
            self->deliver(std::move(completion), decoder.error());
            return;
        }
        self->reportUnknownWords(terms);
        // One decoder: a clip decoded while a stream runs ends that stream (its finish reports it).
        self->activeStream_ = 0;
        self->deliver(std::move(completion), (*decoder)->decode(samples));
    };
    if (queue_->isCurrent()) work();
    else queue_->post(std::move(work));
}

std::shared_ptr<OfflineStream> OfflineEngine::startStream(std::vector<std::string> terms,
                                                          std::function<void(const LiveSpeechUpdate&)> onUpdate) {
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t id = ++counter;
    auto stream = std::make_shared<OfflineStream>(shared_from_this(), id, std::move(onUpdate));
    queue_->post([self = shared_from_this(), id, terms = std::move(terms)] {
        auto decoder = self->decoder();
        if (!decoder) return;  // the stream's first append or its finish reports it
        self->reportUnknownWords(terms);
        if ((*decoder)->begin()) self->activeStream_ = id;
    });
    return stream;
}

// --- OfflineStream ---------------------------------------------------------------------------

OfflineStream::OfflineStream(std::shared_ptr<OfflineEngine> engine, std::uint64_t id,
                             std::function<void(const LiveSpeechUpdate&)> onUpdate)
    : engine_(std::move(engine)), id_(id), onUpdate_(std::move(onUpdate)) {}

void OfflineStream::failed(Error error) {
    if (!error_) error_ = std::move(error);
}

void OfflineStream::appendPCM(std::string_view bytes) {
    if (done_.load()) return;
    std::vector<std::int16_t> samples;
    if (carry_.empty()) {
        samples = samplesOf(bytes);
        if (bytes.size() % 2 == 1) carry_.assign(1, bytes.back());
    } else {
        std::string joinedBytes = carry_;
        joinedBytes.append(bytes);
        carry_.clear();
        samples = samplesOf(joinedBytes);
        if (joinedBytes.size() % 2 == 1) carry_.assign(1, joinedBytes.back());
    }
    if (samples.empty()) return;
    engine_->queue_->post([self = shared_from_this(), samples = std::move(samples)] {
        OfflineEngine& engine = *self->engine_;
        if (self->closed_ || self->error_) return;
        if (engine.activeStream_ != self->id_ || !engine.decoder_) {
            auto decoder = engine.decoder();
            self->failed(decoder ? Error{kInterrupted} : decoder.error());
            return;
        }
        if (auto fed = engine.decoder_->feed(samples); !fed) {
            engine.activeStream_ = 0;
            self->failed(fed.error());
            return;
        }
        std::string partial = engine.decoder_->partial();
        if (partial.empty() || partial == self->lastPartial_) return;
        self->lastPartial_ = partial;
        if (!self->onUpdate_) return;
        engine.options_.executor.main().post([onUpdate = self->onUpdate_, partial = std::move(partial)] {
            LiveSpeechUpdate update;
            update.text = partial;
            onUpdate(update);
        });
    });
}

void OfflineStream::finish(OfflineEngine::Completion completion) {
    if (done_.exchange(true)) return;
    engine_->queue_->post([self = shared_from_this(), completion = std::move(completion)]() mutable {
        OfflineEngine& engine = *self->engine_;
        self->closed_ = true;
        if (self->error_) {
            engine.deliver(std::move(completion), *self->error_);
            return;
        }
        if (engine.activeStream_ != self->id_ || !engine.decoder_) {
            auto decoder = engine.decoder();
            engine.deliver(std::move(completion), decoder ? Error{kInterrupted} : decoder.error());
            return;
        }
        engine.activeStream_ = 0;
        engine.deliver(std::move(completion), engine.decoder_->end());
    });
}

void OfflineStream::cancel() {
    if (done_.exchange(true)) return;
    engine_->queue_->post([self = shared_from_this()] {
        OfflineEngine& engine = *self->engine_;
        self->closed_ = true;
        if (engine.activeStream_ != self->id_ || !engine.decoder_) return;
        engine.activeStream_ = 0;
        (void)engine.decoder_->end();
    });
}

}  // namespace murmurly::speech
