#pragma once
// Time and threads. Every timer and every hop between threads goes through a Queue, so that
// tests can run the whole system deterministically in virtual time (see FakeExecutor).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace murmurly {

using Duration = std::chrono::nanoseconds;
// Monotonic time since an arbitrary origin of the executor.
using MonoTime = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;
using Task = std::function<void()>;

// Converts fractional seconds (0.12, 0.4, 300), the unit the timing constants are written in.
constexpr Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}
constexpr double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

class Clock {
public:
    virtual ~Clock() = default;
    virtual MonoTime now() const = 0;       // monotonic
    virtual WallTime wallNow() const = 0;   // calendar time
};

// A cancellable handle for a scheduled task. Destroying or resetting it cancels the task, so a
// timer never outlives the object that owns the handle. Move-only.
class Timer {
public:
    Timer() = default;
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    void cancel();
    bool active() const;  // scheduled and neither cancelled nor (for one-shot timers) fired

    struct State;  // shared with the scheduled task
    explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

// A serial queue: tasks run one at a time, in posting order (delayed tasks in due-time order,
// ties in posting order). Thread-safe to post from anywhere.
class Queue {
public:
    virtual ~Queue() = default;
    virtual void post(Task task) = 0;
    virtual void postDelayed(Duration delay, Task task) = 0;
    // True when the calling code is running on this queue.
    virtual bool isCurrent() const = 0;
    virtual const std::string& name() const = 0;

    // A one-shot timer; cancelling it (or dropping the handle) keeps the task from running.
    [[nodiscard]] Timer schedule(Duration delay, Task task);
    // A repeating timer: first run after `interval`, then every `interval` until cancelled.
    [[nodiscard]] Timer scheduleRepeating(Duration interval, Task task);
};

class Executor {
public:
    virtual ~Executor() = default;
    virtual Queue& main() = 0;
    // A new serial queue with its own thread (or, in tests, virtual thread).
    virtual std::shared_ptr<Queue> makeSerialQueue(const std::string& name) = 0;
    virtual const Clock& clock() const = 0;

    // The process-wide executor of the app; tests pass their own executor to constructors instead.
    static Executor& shared();
    static void setShared(Executor* executor);
};

}  // namespace murmurly
