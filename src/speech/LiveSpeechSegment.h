#pragma once
// The speech as live typing should receive it. Until the user edits the field by hand it is the
// whole utterance; after an edit only the words spoken after that moment of audio.

#include <optional>
#include <string>

#include "speech/LiveSpeechUpdate.h"

namespace murmurly::speech {

class LiveSpeechSegment {
public:
    std::optional<double> cutoffMilliseconds;

    void receive(LiveSpeechUpdate update) { update_ = std::move(update); }
    // `seconds` of audio: only tokens starting at or after it count from now on.
    void beginAfterEdit(double seconds) { cutoffMilliseconds = seconds * 1000.0; }
    bool hasManualEdits() const { return cutoffMilliseconds.has_value(); }
    std::optional<double> maximumTokenStartMilliseconds() const;
    std::string text() const;

private:
    LiveSpeechUpdate update_;
};

}  // namespace murmurly::speech
