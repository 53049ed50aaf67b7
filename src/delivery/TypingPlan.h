#pragma once
// Posts an edit's key pairs in the batches the keyboard has room for. A batch is prepared
// (non-ASCII characters are bound to spare keys, all of them at once), posted back to back, and
// then left to the target until it shows that batch; only then is the next one prepared, because
// preparing it can take back keys the target has not read yet. The waits are timers on the main
// queue, so the rest of the system keeps running while a long text is typed. An edit that fits
// one batch is posted and finished before start() returns.
//
// Main thread only. Destroying the plan stops it; its completion then never runs.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "base/Completion.h"
#include "base/Executor.h"
#include "platform/KeyEvents.h"

namespace murmurly {

class TypingPlan {
public:
    // How often the target is read while it has not shown a batch yet.
    static constexpr double pollInterval = 0.01;
    // How long the target has to show a batch.
    static constexpr double batchTimeout = 3.0;

    enum class Outcome {
        posted,          // every pair went out
        stopped,         // `proceed` answered false
        failed,          // the poster could not post a pair, or had no room for the next one
        unacknowledged,  // the target did not show a batch in time
    };
    struct Result {
        Outcome outcome = Outcome::posted;
        std::size_t posted = 0;  // pairs that went out
        bool operator==(const Result&) const = default;
    };

    struct Checks {
        // Asked before every pair and while waiting for the target; false ends the plan.
        std::function<bool()> proceed;
        // Whether the target shows the effect of the first `posted` pairs (an edit of more than
        // one batch without it ends unacknowledged).
        std::function<bool(std::size_t posted)> shown;
    };

    static std::unique_ptr<TypingPlan> start(platform::KeystrokePoster& poster, Queue& queue,
                                             std::vector<platform::KeyEventPair> pairs, Checks checks,
                                             Completion<Result> done);

    ~TypingPlan();
    TypingPlan(const TypingPlan&) = delete;
    TypingPlan& operator=(const TypingPlan&) = delete;

    bool finished() const { return finished_; }
    // Batches prepared so far.
    std::size_t batches() const { return batches_; }

private:
    TypingPlan(platform::KeystrokePoster& poster, Queue& queue, std::vector<platform::KeyEventPair> pairs,
               Checks checks, Completion<Result> done);
    void postBatch();
    void poll();
    void finish(Outcome outcome);

    platform::KeystrokePoster& poster_;
    Queue& queue_;
    std::vector<platform::KeyEventPair> pairs_;
    Checks checks_;
    Completion<Result> done_;
    std::size_t posted_ = 0;
    std::size_t batches_ = 0;
    int polls_ = 0;
    bool finished_ = false;
    Timer timer_;
};

}  // namespace murmurly
