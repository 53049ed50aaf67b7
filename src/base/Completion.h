#pragma once
// Asynchronous work reports exactly once. A Completion wraps a callback so that only its first
// call runs; later calls are ignored. weakly() binds a callback to an owner held weakly: when the
// owner is gone, the call does nothing ("holds the controller weakly").

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace murmurly {

template <class... Args>
class Completion {
public:
    Completion() = default;
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Completion>)
    Completion(F&& f)  // NOLINT: implicit from any callable
        : state_(std::make_shared<State>(std::function<void(Args...)>(std::forward<F>(f)))) {}

    // Runs the callback if it has not run yet; answers whether it ran.
    bool operator()(Args... args) const {
        if (!state_) return false;
        std::function<void(Args...)> fn;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->done) return false;
            state_->done = true;
            fn = std::move(state_->fn);
        }
        if (fn) fn(std::forward<Args>(args)...);
        return true;
    }
    bool done() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    explicit operator bool() const { return state_ != nullptr; }

private:
    struct State {
        explicit State(std::function<void(Args...)> f) : fn(std::move(f)) {}
        std::mutex mutex;
        bool done = false;
        std::function<void(Args...)> fn;
    };
    std::shared_ptr<State> state_;
};

// weakly(owner, [](Owner& self, args...) { ... }) — a callable that runs only while owner lives.
template <class Owner, class F>
auto weakly(const std::shared_ptr<Owner>& owner, F f) {
    return [weak = std::weak_ptr<Owner>(owner), f = std::move(f)](auto&&... args) mutable {
        if (auto strong = weak.lock()) f(*strong, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace murmurly
