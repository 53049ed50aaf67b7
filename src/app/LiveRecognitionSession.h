#pragma once
// The live recognition session that runs beside a streaming recording: the recorder feeds it
// while the user speaks, the transcript pipeline finishes it, the controller cancels it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace murmurly {

class LiveRecognitionSession {
public:
    using Completion = std::function<void(Result<std::string>)>;
    // Dropping a session that was neither finished nor cancelled cancels it: a stream nobody will
    // finish must not keep its socket open until the service's own limit.
    virtual ~LiveRecognitionSession() = default;
    // 16 kHz mono signed 16-bit little-endian PCM, from the capture thread.
    virtual void appendPCM(std::string_view bytes) = 0;
    // The final transcript or the failure, once, posted to the main queue.
    virtual void finish(Completion completion) = 0;
    virtual void cancel() = 0;
};

}  // namespace murmurly
