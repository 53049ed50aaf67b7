#pragma once
// The wait the hosted service asks for before it takes a piece of work, as the user sees it: the
// HUD counts the seconds down ("Murmurly Pro: waiting 12s"). The client logs the wait itself.
//
// Main queue only (the countdown calls `waiting` there).

#include <string>

#include "app/DictationPresenter.h"
#include "hosted/Pro.h"

namespace murmurly {

class HostedWaitNotice {
public:
    // Each tick's message outlives the next tick a little, so the HUD never flickers off mid-count.
    static constexpr double kTickSeconds = 1.5;

    explicit HostedWaitNotice(DictationPresenter& presenter) : presenter_(presenter) {}

    static std::string message(int secondsLeft);

    // The countdown display of a finished clip's work.
    Pro::Waiting forClip() const { return make(false); }
    // The countdown display of a stream opened as the dictation key goes down: that press may yet
    // turn out to be a shortcut, which must leave no trace, so the display starts at the second
    // tick (a shortcut has closed the stream by then, and the countdown with it).
    Pro::Waiting forStream() const { return make(true); }

private:
    Pro::Waiting make(bool skipFirstTick) const;

    DictationPresenter& presenter_;
};

}  // namespace murmurly
