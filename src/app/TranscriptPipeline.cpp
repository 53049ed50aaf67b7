#include "app/TranscriptPipeline.h"

#include <atomic>
#include <cstdio>
#include <system_error>

#include "base/Files.h"
#include "base/Unicode.h"
#include "delivery/TerminalLiveDictation.h"
#include "speech/ModelCatalog.h"
#include "text/Glossary.h"
#include "text/Polish.h"
#include "text/TextFilters.h"

namespace murmurly {

namespace fs = std::filesystem;
using platform::PillState;
using platform::Sound;
using Kind = PipelineOutcome::Kind;

namespace {

constexpr std::size_t kLoggedTranscriptChars = 160;
constexpr std::size_t kLoggedPhantomChars = 80;

std::string format2(const char* fmt, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, value);
    return buffer;
}

bool endsWithWhitespace(const std::string& text) {
    const auto scalars = unicode::toScalars(text);
    return !scalars.empty() && unicode::isWhitespaceOrNewline(scalars.back());
}

bool startsWithWhitespace(const std::string& text) {
    std::size_t offset = 0;
    return !text.empty() && unicode::isWhitespaceOrNewline(unicode::nextScalar(text, offset));
}

}  // namespace

struct TranscriptPipeline::Run {
    FinishedDictation dictation;
    std::weak_ptr<PipelineHost> host;
    MonoTime startedAt{0};
    std::optional<double> loudestWindowRMS;
    std::optional<std::string> readError;
    std::optional<Result<speech::PreparedClip>> prepared;
    PipelineOutcome::Timings timings;
    Done done;

    void finish(PipelineOutcome outcome) {
        outcome.timings = timings;
        if (auto d = std::move(done)) d(outcome);
    }
    // For deliver(): its own stages' timings joined with this run's.
    static Done finishing(const std::shared_ptr<Run>& run) {
        return [run](const PipelineOutcome& delivered) {
            const auto own = delivered.timings;
            run->timings.rules = own.rules;
            run->timings.history = own.history;
            run->finish(delivered);
        };
    }
};

std::shared_ptr<TranscriptPipeline> TranscriptPipeline::make(Collaborators collaborators) {
    return std::shared_ptr<TranscriptPipeline>(new TranscriptPipeline(std::move(collaborators)));
}

TranscriptPipeline::TranscriptPipeline(Collaborators collaborators)
    : c_(std::move(collaborators)),
      queue_(c_.executor.makeSerialQueue("hushnote.pipeline")),
      loudnessQueue_(c_.executor.makeSerialQueue("hushnote.pipeline.loudness")) {}

void TranscriptPipeline::log(const std::string& line) const {
    if (c_.log) c_.log(line);
}

double TranscriptPipeline::millisecondsSince(MonoTime start) const {
    return toSeconds(c_.executor.clock().now() - start) * 1000.0;
}

// --- keys, review copy, notes ------------------------------------------------------------------

std::optional<std::string> TranscriptPipeline::polishKey(const std::optional<DictationContext>& context,
                                                         bool screen) const {
    if (!c_.config.polish() && !screen) return std::nullopt;
    if (context && context->isSecure()) {
        log("Polish skipped: the focused field is a password field");
        return std::nullopt;
    }
    if (c_.config.modelSelfPolishes() && !screen) {
        log("Polish skipped: " + c_.config.model() + " already cleaned this up itself");
        return std::nullopt;
    }
    if (c_.hosted && c_.hosted->coversLanguage()) return std::string(Polish::kHostedKey);
    return c_.config.apiKey();
}

void TranscriptPipeline::copyTranscriptForReview(const std::string& text) {
    c_.delivery.putOnClipboard(text);
    c_.presenter.setPillState(PillState::attention);
    c_.presenter.showHUD("\xF0\x9F\x93\x8B Full transcript copied \xE2\x80\x94 review before pasting",
                         kCopiedForReviewSeconds);
}

std::string TranscriptPipeline::workNote(bool polished, const std::vector<ReplacementStore::Hit>& fired) {
    std::vector<std::string> parts;
    if (polished) parts.emplace_back("\xE2\x9C\xA8 Polished");
    if (!fired.empty()) {
        std::string part = "\xF0\x9F\x93\x96 " + fired.front().from + " \xE2\x86\x92 " + fired.front().to;
        if (fired.size() > 1) part += "  +" + std::to_string(fired.size() - 1) + " more";
        parts.push_back(std::move(part));
    }
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += "   \xC2\xB7   ";
        joined += part;
    }
    return joined;
}

void TranscriptPipeline::notePipelineWork(bool polished, const std::vector<ReplacementStore::Hit>& fired) {
    const std::string note = workNote(polished, fired);
    if (!note.empty()) c_.presenter.showHUD(note, 2.2);
}

// --- the run --------------------------------------------------------------------------------------

void TranscriptPipeline::run(FinishedDictation dictation, std::weak_ptr<PipelineHost> host, Done done) {
    auto run = std::make_shared<Run>();
    run->dictation = std::move(dictation);
    run->host = std::move(host);
    run->startedAt = c_.executor.clock().now();
    run->done = std::move(done);

    // The clip is read once, off the main thread. Its loudness (for the phantom test) and, when no
    // live session heard it, the conditioned audio for the request are worked out side by side on
    // two queues: the dictation waits only for the longer of the two.
    std::weak_ptr<TranscriptPipeline> weak = weak_from_this();
    Queue& main = c_.executor.main();
    const Clock& clock = c_.executor.clock();
    speech::Transcriber& transcriber = c_.transcriber;
    const bool needsFile = run->dictation.sonioxRecording == nullptr;
    std::shared_ptr<Queue> loudnessQueue = loudnessQueue_;
    queue_->post([weak, run, &main, &clock, &transcriber, needsFile, loudnessQueue] {
        const MonoTime readStart = clock.now();
        auto read = files::readFile(run->dictation.clip);
        run->timings.readClip = toSeconds(clock.now() - readStart) * 1000.0;
        auto toMain = [weak, run, &main] {
            main.post([weak, run] {
                if (auto self = weak.lock()) self->obtainTranscript(run);
            });
        };
        if (!read) {
            run->readError = read.message();
            toMain();
            return;
        }
        auto bytes = std::make_shared<const std::string>(std::move(*read));
        // Whichever of the two jobs ends last hands the run back to the main queue.
        auto pending = std::make_shared<std::atomic<int>>(needsFile ? 2 : 1);
        loudnessQueue->post([run, bytes, pending, toMain, &clock] {
            const MonoTime start = clock.now();
            run->loudestWindowRMS = TextFilters::loudestWindowRMS(*bytes);
            run->timings.loudness = toSeconds(clock.now() - start) * 1000.0;
            if (pending->fetch_sub(1) == 1) toMain();
        });
        if (needsFile) {
            const MonoTime enhanceStart = clock.now();
            run->prepared = transcriber.prepareClip(std::string(*bytes));
            run->timings.enhance = toSeconds(clock.now() - enhanceStart) * 1000.0;
            if (pending->fetch_sub(1) == 1) toMain();
        }
    });
}

void TranscriptPipeline::obtainTranscript(const std::shared_ptr<Run>& run) {
    std::weak_ptr<TranscriptPipeline> weak = weak_from_this();
    auto onResult = [weak, run](Result<std::string> result) {
        if (auto self = weak.lock()) self->resultArrived(run, std::move(result));
    };
    if (auto session = std::move(run->dictation.sonioxRecording)) {
        session->finish(std::move(onResult));
        return;
    }
    if (run->readError) {
        c_.executor.main().post([onResult, error = *run->readError] { onResult(Error{error}); });
        return;
    }
    if (!run->prepared || !run->prepared->ok()) {
        Error error = run->prepared ? run->prepared->error() : Error{"The recording could not be read"};
        c_.executor.main().post([onResult, error] { onResult(error); });
        return;
    }
    speech::PreparedClip clip = std::move(run->prepared->value());
    run->prepared.reset();
    log("Audio: " + clip.note);
    const MonoTime start = c_.executor.clock().now();
    c_.transcriber.transcribe(std::move(clip), std::move(onResult));
    run->timings.request = millisecondsSince(start);
}

void TranscriptPipeline::resultArrived(const std::shared_ptr<Run>& run, Result<std::string> result) {
    auto host = run->host.lock();
    if (!host) return;
    log(format2("Transcription after stop: %.2fs", toSeconds(c_.executor.clock().now() - run->startedAt)));
    if (!result) {
        failed(run, *host, result.message());
        return;
    }
    FinishedDictation& d = run->dictation;
    std::optional<LivePreviewDraft> draft;
    if (d.previewDraft && d.previewDraft->edited()) draft = *d.previewDraft;
    if (d.ownsClip) {
        std::error_code ignored;
        fs::remove(d.clip, ignored);
        c_.failedClips.forgetIfKept(d.clip);
    }

    const MonoTime cleanupStart = c_.executor.clock().now();
    const std::string text = unicode::trimWhitespaceAndNewlines(result.value());
    const bool phantom = !text.empty() &&
                         TextFilters::isPhantom(text, run->loudestWindowRMS, Glossary::terms(c_.rules, c_.vocabulary));
    if (phantom) log("Dropped phantom transcript: " + unicode::prefixCharacters(text, kLoggedPhantomChars));
    run->timings.cleanup = millisecondsSince(cleanupStart);
    if (text.empty() || phantom) {
        if (d.liveTyping) d.liveTyping->cancel();
        host->clearLiveTyping();
        host->backToIdle();
        c_.presenter.setPillState(PillState::idle);
        c_.presenter.showHUD("\xF0\x9F\xA4\xB7 No speech detected", 1.2);
        log("Empty transcript");
        PipelineOutcome outcome;
        outcome.kind = phantom ? Kind::phantom : Kind::empty;
        outcome.raw = text;
        run->finish(outcome);
        return;
    }
    if (draft) {
        deliverEditedPreview(run, *host, *draft, text);
        return;
    }
    if (d.liveTyping && d.liveTyping->preservesStreamedText()) {
        deliverStreamedText(run, *host, text);
        return;
    }
    polishThenDeliver(run, text);
}

void TranscriptPipeline::failed(const std::shared_ptr<Run>& run, PipelineHost& host, const std::string& message) {
    FinishedDictation& d = run->dictation;
    // The live session is asked first: text it typed and cannot take back means the retry must
    // not insert a second copy.
    const bool liveKeepsText = d.liveTyping && !d.liveTyping->cancel();
    if (d.ownsClip) {
        c_.failedClips.keep({d.clip, d.duration}, host.dictationSubmitted() || d.copyOnly || liveKeepsText);
    }
    host.clearLiveTyping();
    c_.failedClips.setPillMeansRetry(d.ownsClip);
    host.backToIdle();
    c_.presenter.setPillState(PillState::attention);
    if (d.ownsClip) {
        log("Transcription error: " + message + " \xE2\x80\x94 clip kept for retry");
        c_.presenter.showHUD("\xE2\x9A\xA0\xEF\xB8\x8F " + message + " \xE2\x80\x94 click the pill to retry", 3.0);
    } else {
        log("Transcription error: " + message);
        c_.presenter.showHUD("\xE2\x9A\xA0\xEF\xB8\x8F " + message, 3.0);
    }
    c_.presenter.playSound(Sound::Basso);
    PipelineOutcome outcome;
    outcome.kind = Kind::failed;
    outcome.error = message;
    run->finish(outcome);
}

void TranscriptPipeline::deliverEditedPreview(const std::shared_ptr<Run>& run, PipelineHost& host,
                                              const LivePreviewDraft& draft, const std::string& raw) {
    // What the user left in the preview is the text; only the speech after the edit is cleaned.
    std::string text = draft.prefix;
    const std::string tail = unicode::trimWhitespaceAndNewlines(draft.tail());
    if (!tail.empty()) {
        if (!text.empty() && !endsWithWhitespace(text) && startsWithWhitespace(draft.tail())) text += " ";
        text += TextFilters::cleanTranscript(tail, c_.config);
    }
    host.clearLiveTyping();
    if (unicode::trimWhitespaceAndNewlines(text).empty()) {
        host.backToIdle();
        c_.presenter.setPillState(PillState::idle);
        c_.presenter.showHUD("Everything was deleted \xE2\x80\x94 nothing to paste", 1.4);
        log("Preview: all text deleted before Stop");
        PipelineOutcome outcome;
        outcome.kind = Kind::everythingDeleted;
        outcome.raw = raw;
        run->finish(outcome);
        return;
    }
    Delivery delivery;
    delivery.raw = raw;
    delivery.text = std::move(text);
    delivery.duration = run->dictation.duration;
    delivery.context = run->dictation.context;
    delivery.copyOnly = run->dictation.copyOnly;
    // The session was cancelled by the edit: the paste delivers.
    deliver(std::move(delivery), host, Run::finishing(run));
}

void TranscriptPipeline::deliverStreamedText(const std::shared_ptr<Run>& run, PipelineHost& host,
                                             const std::string& raw) {
    FinishedDictation& d = run->dictation;
    host.clearLiveTyping();
    // The terminal already shows the words as they streamed: the final text must match them, so
    // it is neither cleaned, nor rewritten, nor changed by rules.
    const std::string text = TerminalLiveDictation::safeText(raw);
    PipelineOutcome outcome;
    outcome.raw = raw;
    outcome.text = text;
    record(raw, text, d.duration, d.context, run->timings);
    if (host.dictationSubmitted()) {
        finishSubmitted(host);
        outcome.kind = Kind::submitted;
    } else {
        host.completeLiveDelivery(d.liveTyping, text, false, {});
        outcome.kind = Kind::liveDelivered;
    }
    run->finish(outcome);
}

void TranscriptPipeline::polishThenDeliver(const std::shared_ptr<Run>& run, const std::string& raw) {
    FinishedDictation& d = run->dictation;
    const MonoTime cleanupStart = c_.executor.clock().now();
    const std::string cleaned = TextFilters::cleanTranscript(raw, c_.config);
    run->timings.cleanup += millisecondsSince(cleanupStart);

    std::weak_ptr<TranscriptPipeline> weak = weak_from_this();
    auto delivered = [weak, run, raw, cleaned](PolishOutcome outcome) {
        auto self = weak.lock();
        auto host = run->host.lock();
        if (!self || !host) return;
        if (outcome.note) self->log(*outcome.note);
        const FinishedDictation& finished = run->dictation;
        Delivery delivery;
        delivery.raw = raw;
        delivery.polished = outcome.text != cleaned;
        delivery.text = std::move(outcome.text);
        delivery.duration = finished.duration;
        delivery.context = finished.context;
        delivery.live = finished.liveTyping;
        delivery.copyOnly = finished.copyOnly;
        self->deliver(std::move(delivery), *host, Run::finishing(run));
    };
    auto polishWith = [weak, run, cleaned, delivered](std::optional<PolishScreen> screen) {
        auto self = weak.lock();
        if (!self) return;
        const std::optional<DictationContext>& context = run->dictation.context;
        const bool hasScreen = screen.has_value();
        const auto key = self->polishKey(context, hasScreen);
        // Without a key the rewrite is asked all the same and hands the text back as it is.
        if (key && !key->empty() && (hasScreen || self->c_.polish.shouldRewrite(cleaned)))
            self->c_.presenter.setPolishing(true);
        PolishRequest request;
        request.text = cleaned;
        request.key = key;
        request.model = hasScreen ? self->c_.config.polishScreenModel() : self->c_.config.polishModel();
        if (context) request.context = context->line();
        if (context) request.draft = context->draft;
        request.allowNewlines = !context || !context->isSingleLine();
        request.timeout = hasScreen ? kScreenPolishTimeout : kPolishTimeout;
        request.screen = std::move(screen);
        request.dictionary = Glossary::dictionaryWords(self->c_.vocabulary);
        self->c_.polish.apply(std::move(request), delivered);
    };

    if (auto grab = std::move(d.screenGrab)) {
        grab->finish(kScreenGrabWait, [weak, polishWith](std::optional<PolishScreen> screen) {
            if (auto self = weak.lock()) self->c_.last.screen = screen;
            polishWith(std::move(screen));
        });
        return;
    }
    c_.last.screen.reset();
    polishWith(std::nullopt);
}

// --- delivery --------------------------------------------------------------------------------------

void TranscriptPipeline::record(const std::string& raw, const std::string& text, double duration,
                                const std::optional<DictationContext>& context, PipelineOutcome::Timings& timings) {
    c_.failedClips.setPillMeansRetry(false);
    c_.last.text = text;
    c_.last.context = context;
    if (text == raw) {
        log("Transcript (" + std::to_string(unicode::characterCount(text)) +
            " chars): " + unicode::prefixCharacters(text, kLoggedTranscriptChars));
    } else {
        log("Transcript raw (" + std::to_string(unicode::characterCount(raw)) +
            "): " + unicode::prefixCharacters(raw, kLoggedTranscriptChars));
        log("Transcript final (" + std::to_string(unicode::characterCount(text)) +
            "): " + unicode::prefixCharacters(text, kLoggedTranscriptChars));
    }
    const MonoTime start = c_.executor.clock().now();
    c_.history.add(text, duration, c_.config.model());
    timings.history = millisecondsSince(start);
}

void TranscriptPipeline::finishSubmitted(PipelineHost& host) {
    host.backToIdle();
    c_.presenter.setPillState(PillState::idle);
    c_.presenter.showHUD("Dictation stopped \xC2\xB7 final transcript saved", 1.5);
}

void TranscriptPipeline::deliver(Delivery delivery, PipelineHost& host, Done done) {
    host.clearLiveTyping();
    PipelineOutcome outcome;
    outcome.raw = delivery.raw;
    outcome.polished = delivery.polished;
    const bool preserves = delivery.live && delivery.live->preservesStreamedText();
    const MonoTime rulesStart = c_.executor.clock().now();
    std::string text = std::move(delivery.text);
    if (!preserves) {
        auto applied = c_.rules.applyCollectingHits(text);
        text = std::move(applied.text);
        outcome.fired = std::move(applied.fired);
        if (c_.config.cjkSpacing()) text = TextFilters::spaceBetweenHanAndLatin(text);
    }
    outcome.timings.rules = millisecondsSince(rulesStart);
    outcome.text = text;
    record(delivery.raw, text, delivery.duration, delivery.context, outcome.timings);

    if (host.dictationSubmitted()) {
        finishSubmitted(host);
        outcome.kind = Kind::submitted;
    } else if (delivery.live) {
        host.completeLiveDelivery(delivery.live, text, delivery.polished, outcome.fired);
        outcome.kind = Kind::liveDelivered;
    } else {
        host.backToIdle();
        if (delivery.copyOnly) {
            copyTranscriptForReview(text);
            outcome.kind = Kind::copiedForReview;
        } else {
            std::weak_ptr<TranscriptPipeline> weak = weak_from_this();
            c_.delivery.pasteText(text, {}, [weak, polished = delivery.polished, fired = outcome.fired] {
                if (auto self = weak.lock()) self->notePipelineWork(polished, fired);
            });
            outcome.kind = Kind::pasted;
        }
    }
    if (done) done(outcome);
}

}  // namespace murmurly
