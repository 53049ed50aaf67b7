#pragma once
// The controller's view of the transcript pipeline: a finished dictation goes in, and the run
// reports how it ended.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FinishedDictation.h"
#include "app/PipelineHost.h"
#include "text/ReplacementStore.h"

namespace murmurly {

// How a run ended, for whoever started it (the command line prints it; tests read it).
struct PipelineOutcome {
    enum class Kind {
        pasted,            // handed to the paste (its verification reports on its own)
        copiedForReview,   // put on the clipboard for the user to review
        submitted,         // saved only: the user ended the dictation with Return
        liveDelivered,     // handed to the live session's completion
        empty,             // no speech (nothing, or only whitespace)
        phantom,           // a known hallucination of silence, dropped
        everythingDeleted, // the user deleted the whole live preview
        failed,            // the engine failed; the clip is kept for a retry
    };
    Kind kind = Kind::failed;
    std::string raw;   // the engine's transcript, trimmed
    std::string text;  // what was delivered
    bool polished = false;
    std::vector<ReplacementStore::Hit> fired;
    std::string error;  // the engine's message, for `failed`

    // Milliseconds of the app's own work on the main queue and on the pipeline's queue.
    struct Timings {
        double readClip = 0;   // reading the clip (pipeline queue)
        double loudness = 0;   // its loudest window, for the phantom test (beside the conditioning)
        double enhance = 0;    // conditioning the audio (pipeline queue)
        double request = 0;    // building and sending the request (main)
        double cleanup = 0;    // phantom test and cleanup (main)
        double rules = 0;      // rules and spacing (main)
        double history = 0;    // the history entry (main; the file is written elsewhere)
    } timings;
};

// A transcript from the rewrite on, on its way to the field.
struct PolishedTranscript {
    std::string raw;   // the engine's transcript, trimmed
    std::string text;  // after cleanup and Polish
    double duration = 0;
    std::optional<DictationContext> context;
    bool polished = false;
    std::shared_ptr<LiveTypingSession> live;
    bool copyOnly = false;
};

class DictationPipeline {
public:
    using Done = std::function<void(const PipelineOutcome&)>;
    virtual ~DictationPipeline() = default;
    virtual void run(FinishedDictation dictation, std::weak_ptr<PipelineHost> host, Done done = {}) = 0;
    // The last stage on its own: rules, spacing, the record and the hand-over.
    virtual void deliver(PolishedTranscript transcript, PipelineHost& host, Done done = {}) = 0;
};

}  // namespace murmurly
