#include "base/Executor.h"

#include <atomic>
#include <cassert>

namespace murmurly {

struct Timer::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> fired{false};
    bool repeating = false;
};

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

Timer::~Timer() { cancel(); }

void Timer::cancel() {
    if (state_) state_->cancelled = true;
    state_.reset();
}

bool Timer::active() const {
    return state_ && !state_->cancelled && (state_->repeating || !state_->fired);
}

Timer Queue::schedule(Duration delay, Task task) {
    auto state = std::make_shared<Timer::State>();
    postDelayed(delay, [state, task = std::move(task)] {
        if (state->cancelled.exchange(true)) return;
        state->fired = true;
        task();
    });
    return Timer(state);
}

namespace {
// Re-arms itself after each run, so a slow task never piles up runs behind it.
void armRepeating(Queue& queue, Duration interval, std::shared_ptr<Timer::State> state,
                  std::shared_ptr<Task> task) {
    queue.postDelayed(interval, [&queue, interval, state, task] {
        if (state->cancelled) return;
        (*task)();
        if (!state->cancelled) armRepeating(queue, interval, state, task);
    });
}
}  // namespace

Timer Queue::scheduleRepeating(Duration interval, Task task) {
    auto state = std::make_shared<Timer::State>();
    state->repeating = true;
    armRepeating(*this, interval, state, std::make_shared<Task>(std::move(task)));
    return Timer(state);
}

namespace {
std::atomic<Executor*> sharedExecutor{nullptr};
}

Executor& Executor::shared() {
    Executor* e = sharedExecutor.load();
    assert(e && "Executor::setShared must be called at start-up");
    return *e;
}

void Executor::setShared(Executor* executor) { sharedExecutor = executor; }

}  // namespace murmurly
