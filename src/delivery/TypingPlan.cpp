#include "delivery/TypingPlan.h"

#include <cmath>

namespace murmurly {

namespace {
const int kMaxPolls = static_cast<int>(std::ceil(TypingPlan::batchTimeout / TypingPlan::pollInterval));
}

std::unique_ptr<TypingPlan> TypingPlan::start(platform::KeystrokePoster& poster, Queue& queue,
                                              std::vector<platform::KeyEventPair> pairs, Checks checks,
                                              Completion<Result> done) {
    std::unique_ptr<TypingPlan> plan(new TypingPlan(poster, queue, std::move(pairs), std::move(checks), std::move(done)));
    plan->postBatch();
    return plan;
}

TypingPlan::TypingPlan(platform::KeystrokePoster& poster, Queue& queue, std::vector<platform::KeyEventPair> pairs,
                       Checks checks, Completion<Result> done)
    : poster_(poster), queue_(queue), pairs_(std::move(pairs)), checks_(std::move(checks)), done_(std::move(done)) {}

TypingPlan::~TypingPlan() = default;

void TypingPlan::postBatch() {
    if (posted_ == pairs_.size()) return finish(Outcome::posted);
    const std::vector<platform::KeyEventPair> rest(pairs_.begin() + static_cast<std::ptrdiff_t>(posted_), pairs_.end());
    const std::size_t ready = std::min(poster_.prepare(rest), rest.size());
    ++batches_;
    if (ready == 0) return finish(Outcome::failed);
    for (std::size_t i = 0; i < ready; ++i) {
        if (checks_.proceed && !checks_.proceed()) return finish(Outcome::stopped);
        const auto& pair = pairs_[posted_];
        if (!poster_.post(pair.down) || !poster_.post(pair.up)) return finish(Outcome::failed);
        ++posted_;
    }
    if (posted_ == pairs_.size()) return finish(Outcome::posted);
    polls_ = 0;
    timer_ = queue_.schedule(seconds(pollInterval), [this] { poll(); });
}

void TypingPlan::poll() {
    if (checks_.proceed && !checks_.proceed()) return finish(Outcome::stopped);
    if (checks_.shown && checks_.shown(posted_)) return postBatch();
    if (++polls_ >= kMaxPolls) return finish(Outcome::unacknowledged);
    timer_ = queue_.schedule(seconds(pollInterval), [this] { poll(); });
}

void TypingPlan::finish(Outcome outcome) {
    finished_ = true;
    // The owner may destroy this plan from its completion: nothing here is touched afterwards.
    Completion<Result> done = std::move(done_);
    done(Result{outcome, posted_});
}

}  // namespace murmurly
