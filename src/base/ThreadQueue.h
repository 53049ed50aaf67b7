#pragma once
// A serial queue backed by its own thread; and a run loop that runs on the thread that calls
// run() (the main queue of command-line tools that have no Qt event loop).

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/Executor.h"

namespace murmurly {

class SystemClock : public Clock {
public:
    MonoTime now() const override;
    WallTime wallNow() const override;
    static const SystemClock& instance();
};

// Shared scheduling core of ThreadQueue and RunLoop.
class TaskLoop : public Queue {
public:
    explicit TaskLoop(std::string name);
    void post(Task task) override;
    void postDelayed(Duration delay, Task task) override;
    bool isCurrent() const override;
    const std::string& name() const override { return name_; }

protected:
    // Runs tasks until stop() is called; `untilEmpty` returns once nothing is due or pending.
    void loop(bool untilEmpty);
    void stop();
    void resetStop();

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::pair<MonoTime, std::uint64_t>, Task> tasks_;
    std::uint64_t seq_ = 0;
    bool stopping_ = false;
    std::thread::id runner_;
};

class ThreadQueue : public Queue {
public:
    explicit ThreadQueue(std::string name);
    // Finishes the task that is running; tasks still pending are dropped. May be called from a
    // task of this very queue: the thread then ends on its own after that task returns.
    ~ThreadQueue() override;

    void post(Task task) override;
    void postDelayed(Duration delay, Task task) override;
    bool isCurrent() const override;
    const std::string& name() const override;

private:
    class Loop;
    // Shared with the thread, so that it stays valid while the thread winds down on its own.
    std::shared_ptr<Loop> loop_;
    std::thread thread_;
};

class RunLoop : public TaskLoop {
public:
    explicit RunLoop(std::string name = "main") : TaskLoop(std::move(name)) {}
    void run() {
        resetStop();
        loop(false);
    }
    // Runs until no task is pending, waiting for delayed ones, then returns.
    void runUntilIdle() {
        resetStop();
        loop(true);
    }
    void quit() { stop(); }
};

// An executor whose main queue is a RunLoop on the calling thread and whose serial queues are
// ThreadQueues: for command-line tools and thread-level tests.
class ThreadExecutor : public Executor {
public:
    ThreadExecutor();
    Queue& main() override { return main_; }
    RunLoop& runLoop() { return main_; }
    std::shared_ptr<Queue> makeSerialQueue(const std::string& name) override;
    const Clock& clock() const override { return SystemClock::instance(); }

private:
    RunLoop main_;
};

}  // namespace murmurly
