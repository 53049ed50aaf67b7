#pragma once
// One dictation's screenshot while it is being taken: completed once (with the screenshot or
// nothing) from the main queue, and handed to whoever waits through finish(within:then:) — the
// result or, when it is late, nothing after the wait, never both and never twice.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/Executor.h"
#include "base/Log.h"
#include "text/PolishService.h"

namespace murmurly {

class PendingScreenGrab : public ScreenGrab, public std::enable_shared_from_this<PendingScreenGrab> {
public:
    PendingScreenGrab(Queue& main, LogFn log) : main_(main), log_(std::move(log)) {}

    void finish(double seconds, std::function<void(std::optional<PolishScreen>)> then) override;
    void complete(std::optional<PolishScreen> result);

    bool done() const { return done_; }
    const std::optional<PolishScreen>& result() const { return result_; }

private:
    struct Waiter {
        std::function<void(std::optional<PolishScreen>)> then;
        std::shared_ptr<bool> fired;
        Timer timeout;
    };

    Queue& main_;
    LogFn log_;
    std::optional<PolishScreen> result_;
    bool done_ = false;
    std::vector<Waiter> waiters_;
};

}  // namespace murmurly
