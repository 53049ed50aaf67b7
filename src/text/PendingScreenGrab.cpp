#include "text/PendingScreenGrab.h"

namespace murmurly {

void PendingScreenGrab::finish(double seconds, std::function<void(std::optional<PolishScreen>)> then) {
    if (done_) {
        main_.post([then = std::move(then), result = result_] { then(result); });
        return;
    }
    auto fired = std::make_shared<bool>(false);
    std::weak_ptr<PendingScreenGrab> weak = weak_from_this();
    Timer timeout = main_.schedule(murmurly::seconds(seconds), [weak, fired, then] {
        if (*fired) return;
        *fired = true;
        if (auto self = weak.lock(); self && self->log_) self->log_("Screenshot: not ready in time; polishing without it");
        then(std::nullopt);
    });
    waiters_.push_back({std::move(then), std::move(fired), std::move(timeout)});
}

void PendingScreenGrab::complete(std::optional<PolishScreen> result) {
    if (done_) return;
    done_ = true;
    result_ = std::move(result);
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) {
        if (*waiter.fired) continue;
        *waiter.fired = true;
        waiter.timeout.cancel();
        waiter.then(result_);
    }
}

}  // namespace murmurly
