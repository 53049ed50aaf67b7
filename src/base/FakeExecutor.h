#pragma once
// An executor in virtual time for tests (after the mock-time task runners of large browsers).
// The main queue and every serial queue share one virtual clock and one schedule: tasks run on
// the calling thread, in due-time order, ties in posting order. Nothing sleeps; time moves only
// when the test moves it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Executor.h"

namespace murmurly {

class FakeQueue;

class FakeExecutor : public Executor {
public:
    FakeExecutor();
    ~FakeExecutor() override;

    Queue& main() override;
    std::shared_ptr<Queue> makeSerialQueue(const std::string& name) override;
    const Clock& clock() const override;

    // Runs every task that is due now (including tasks they post for now); answers how many ran.
    std::size_t runUntilIdle();
    // Moves virtual time forward by `d`, running each task when its due time is reached.
    std::size_t advanceBy(Duration d);
    // Advances to the next scheduled task and runs everything due then. False when none is left.
    bool runNext();
    // Delay until the next pending task, nullopt when nothing is scheduled.
    std::optional<Duration> nextDelay() const;
    std::size_t pendingCount() const;
    MonoTime now() const;
    // Sets the virtual wall clock (it advances together with the monotonic clock).
    void setWallTime(WallTime t);

    // Internal: used by the fake queues.
    void enqueue(FakeQueue* queue, Duration delay, Task task);

private:
    struct Entry {
        MonoTime due;
        std::uint64_t seq;
        FakeQueue* queue;
        Task task;
    };
    std::optional<Entry> popDue(MonoTime limit);
    std::size_t runDueUntil(MonoTime limit);

    class FakeClock : public Clock {
    public:
        explicit FakeClock(const FakeExecutor& e) : owner(e) {}
        MonoTime now() const override;
        WallTime wallNow() const override;
        const FakeExecutor& owner;
    };

    mutable std::mutex mutex_;
    std::multimap<std::pair<MonoTime, std::uint64_t>, Entry> schedule_;
    std::uint64_t nextSeq_ = 0;
    MonoTime now_{0};
    WallTime wallOrigin_;
    FakeClock clock_;
    std::unique_ptr<FakeQueue> main_;
    // Serial queues live as long as the executor: tasks may outlive the queue's last owner.
    std::vector<std::shared_ptr<FakeQueue>> serialQueues_;
    FakeQueue* current_ = nullptr;
};

}  // namespace murmurly
