#pragma once
// The transcript pipeline: from a finished dictation to text in the field. It obtains the
// transcript (the live Soniox session's final text, or a file transcription), drops phantoms,
// cleans, polishes when asked to, applies the user's rules and the Chinese/Latin spacing, records
// the result in the history and hands it over: a verified paste, the live session's completion, or
// a copy for review. A failed transcription keeps the clip for a retry.
//
// Main queue only. Reading the clip, its loudness and the audio conditioning run on the pipeline's
// own serial queue; every completion arrives posted to the main queue and holds the pipeline
// weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DictationPipeline.h"
#include "app/DictationPresenter.h"
#include "app/FailedClipKeeper.h"
#include "app/FinishedDictation.h"
#include "app/LastTranscript.h"
#include "app/PipelineHost.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "delivery/TranscriptDelivery.h"
#include "settings/Config.h"
#include "settings/HistoryStore.h"
#include "speech/Transcriber.h"
#include "hosted/HostedCoverage.h"
#include "text/PolishService.h"
#include "text/ReplacementStore.h"
#include "text/VocabularyStore.h"

namespace murmurly {

class TranscriptPipeline : public DictationPipeline, public std::enable_shared_from_this<TranscriptPipeline> {
public:
    // The HUD line that says what the text chain did ("✨ Polished · 📖 from → to  +2 more"); empty
    // when it did nothing worth a word.
    static std::string workNote(bool polished, const std::vector<ReplacementStore::Hit>& fired);

    static constexpr double kPolishTimeout = 6.0;
    static constexpr double kScreenPolishTimeout = 8.0;
    static constexpr double kScreenGrabWait = 1.5;
    static constexpr double kCopiedForReviewSeconds = 3.0;

    struct Collaborators {
        Executor& executor;
        Config& config;
        speech::Transcriber& transcriber;
        PolishService& polish;
        ReplacementStore& rules;
        VocabularyStore& vocabulary;
        HistoryStore& history;
        TranscriptDelivery& delivery;
        DictationPresenter& presenter;
        FailedClipKeeper& failedClips;
        LastTranscript& last;
        LogFn log;
        // When it does the language work, Polish goes to the hosted service (its marker key).
        const HostedCoverage* hosted = nullptr;
    };

    static std::shared_ptr<TranscriptPipeline> make(Collaborators collaborators);

    // Starts a run for `host`, the controller that finished the dictation; the run is dropped when
    // the host is gone. `done` (optional) is called once, on the main queue, when the transcript
    // was handed over or the run ended without one.
    void run(FinishedDictation dictation, std::weak_ptr<PipelineHost> host, Done done = {}) override;

    using Delivery = PolishedTranscript;
    void deliver(Delivery delivery, PipelineHost& host, Done done = {}) override;

    // The key Polish may use for this context, or none when Polish must not run.
    std::optional<std::string> polishKey(const std::optional<DictationContext>& context, bool screen) const;
    void copyTranscriptForReview(const std::string& text);
    void notePipelineWork(bool polished, const std::vector<ReplacementStore::Hit>& fired);

private:
    struct Run;
    explicit TranscriptPipeline(Collaborators collaborators);
    void obtainTranscript(const std::shared_ptr<Run>& run);
    void resultArrived(const std::shared_ptr<Run>& run, Result<std::string> result);
    void failed(const std::shared_ptr<Run>& run, PipelineHost& host, const std::string& message);
    void deliverEditedPreview(const std::shared_ptr<Run>& run, PipelineHost& host, const LivePreviewDraft& draft,
                              const std::string& raw);
    void deliverStreamedText(const std::shared_ptr<Run>& run, PipelineHost& host, const std::string& raw);
    void polishThenDeliver(const std::shared_ptr<Run>& run, const std::string& raw);
    void record(const std::string& raw, const std::string& text, double duration,
                const std::optional<DictationContext>& context, PipelineOutcome::Timings& timings);
    void finishSubmitted(PipelineHost& host);
    void log(const std::string& line) const;
    double millisecondsSince(MonoTime start) const;

    Collaborators c_;
    std::shared_ptr<Queue> queue_;          // reads the clip and conditions its audio
    std::shared_ptr<Queue> loudnessQueue_;  // the clip's loudness, beside the conditioning
};

}  // namespace murmurly
