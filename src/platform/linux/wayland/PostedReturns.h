#pragma once
// The Returns this app typed itself through its virtual keyboard. sway runs the Return binding for
// every keyboard and its binding event does not say which one pressed the key, so a line break the
// app types into a field would look like the user's Return and end the dictation (X11 tells the
// two apart by the device). The poster notes each Return it releases; the key monitor takes the
// binding that follows as the app's own. A note that no binding answers (a Return typed with a
// modifier, which the binding does not match) lapses after a second. Main thread.

#include <chrono>
#include <deque>

namespace murmurly::platform {

class PostedReturns {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kLapse{1000};

    void posted(Clock::time_point at = Clock::now()) { times_.push_back(at); }
    // Whether the Return binding seen now answers one of ours (which it then uses up).
    bool takeOwn(Clock::time_point at = Clock::now()) {
        while (!times_.empty() && at - times_.front() > kLapse) times_.pop_front();
        if (times_.empty()) return false;
        times_.pop_front();
        return true;
    }

private:
    std::deque<Clock::time_point> times_;
};

}  // namespace murmurly::platform
