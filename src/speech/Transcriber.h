#pragma once
// Transcription of a finished clip as the transcript pipeline uses it: the clip's bytes are
// checked and conditioned off the main thread, then sent from the main queue. The completion runs
// exactly once, posted to the main queue, with the transcript or an error whose message is shown
// to the user.

#include <functional>
#include <string>

#include "base/Result.h"

namespace murmurly::speech {

struct PreparedClip {
    std::string wav;   // conditioned, ready to send
    std::string note;  // what the conditioning did, for the log
};

class Transcriber {
public:
    using Completion = std::function<void(Result<std::string>)>;
    virtual ~Transcriber() = default;
    // Any thread. Fails for a clip that must not be sent (an empty one).
    virtual Result<PreparedClip> prepareClip(std::string wav) const = 0;
    // Main queue, with the engine of the configured model.
    virtual void transcribe(PreparedClip clip, Completion completion) = 0;
};

}  // namespace murmurly::speech
