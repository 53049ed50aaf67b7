#include "speech/LiveSpeechSegment.h"

namespace murmurly::speech {

std::optional<double> LiveSpeechSegment::maximumTokenStartMilliseconds() const {
    std::optional<double> best;
    for (const auto& t : update_.tokens) {
        if (t.startMilliseconds && (!best || *t.startMilliseconds > *best)) best = t.startMilliseconds;
    }
    return best;
}

std::string LiveSpeechSegment::text() const {
    if (!cutoffMilliseconds) return update_.text;
    std::string out;
    for (const auto& t : update_.tokens) {
        if (t.startMilliseconds && *t.startMilliseconds >= *cutoffMilliseconds) out += t.text;
    }
    return out;
}

}  // namespace murmurly::speech
