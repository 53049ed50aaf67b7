#include "base/FakeExecutor.h"

namespace murmurly {

class FakeQueue : public Queue {
public:
    FakeQueue(FakeExecutor& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    void post(Task task) override { owner_.enqueue(this, Duration::zero(), std::move(task)); }
    void postDelayed(Duration delay, Task task) override {
        owner_.enqueue(this, delay < Duration::zero() ? Duration::zero() : delay, std::move(task));
    }
    bool isCurrent() const override { return current; }
    const std::string& name() const override { return name_; }

    bool current = false;

private:
    FakeExecutor& owner_;
    std::string name_;
};

MonoTime FakeExecutor::FakeClock::now() const { return owner.now(); }

WallTime FakeExecutor::FakeClock::wallNow() const {
    std::lock_guard lock(owner.mutex_);
    return owner.wallOrigin_ + std::chrono::duration_cast<WallTime::duration>(owner.now_);
}

FakeExecutor::FakeExecutor()
    : wallOrigin_(std::chrono::system_clock::time_point(std::chrono::seconds(1'781'000'000))),
      clock_(*this),
      main_(std::make_unique<FakeQueue>(*this, "main")) {}

FakeExecutor::~FakeExecutor() = default;

Queue& FakeExecutor::main() { return *main_; }

std::shared_ptr<Queue> FakeExecutor::makeSerialQueue(const std::string& name) {
    auto queue = std::make_shared<FakeQueue>(*this, name);
    std::lock_guard lock(mutex_);
    serialQueues_.push_back(queue);
    return queue;
}

const Clock& FakeExecutor::clock() const { return clock_; }

void FakeExecutor::enqueue(FakeQueue* queue, Duration delay, Task task) {
    std::lock_guard lock(mutex_);
    auto seq = nextSeq_++;
    MonoTime due = now_ + delay;
    schedule_.emplace(std::make_pair(due, seq), Entry{due, seq, queue, std::move(task)});
}

std::optional<FakeExecutor::Entry> FakeExecutor::popDue(MonoTime limit) {
    std::lock_guard lock(mutex_);
    if (schedule_.empty()) return std::nullopt;
    auto it = schedule_.begin();
    if (it->second.due > limit) return std::nullopt;
    Entry out = std::move(it->second);
    schedule_.erase(it);
    if (out.due > now_) now_ = out.due;
    return out;
}

std::size_t FakeExecutor::runDueUntil(MonoTime limit) {
    std::size_t ran = 0;
    // Each task is destroyed outside the lock, at the end of its iteration: a destructor may post.
    while (auto e = popDue(limit)) {
        FakeQueue* previous = current_;
        current_ = e->queue;
        e->queue->current = true;
        e->task();
        e->queue->current = false;
        current_ = previous;
        if (previous) previous->current = true;
        ++ran;
    }
    return ran;
}

std::size_t FakeExecutor::runUntilIdle() { return runDueUntil(now()); }

std::size_t FakeExecutor::advanceBy(Duration d) {
    MonoTime limit = now() + d;
    std::size_t ran = runDueUntil(limit);
    std::lock_guard lock(mutex_);
    if (now_ < limit) now_ = limit;
    return ran;
}

bool FakeExecutor::runNext() {
    auto delay = nextDelay();
    if (!delay) return false;
    advanceBy(*delay);
    return true;
}

std::optional<Duration> FakeExecutor::nextDelay() const {
    std::lock_guard lock(mutex_);
    if (schedule_.empty()) return std::nullopt;
    auto due = schedule_.begin()->second.due;
    return due > now_ ? due - now_ : Duration::zero();
}

std::size_t FakeExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return schedule_.size();
}

MonoTime FakeExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeExecutor::setWallTime(WallTime t) {
    std::lock_guard lock(mutex_);
    wallOrigin_ = t - std::chrono::duration_cast<WallTime::duration>(now_);
}

}  // namespace murmurly
