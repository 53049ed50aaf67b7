#pragma once
// Correction learning as the controller drives it around a dictation.

#include <string>

namespace murmurly {

class CorrectionLearning {
public:
    virtual ~CorrectionLearning() = default;
    // A new dictation begins: stop watching the last one.
    virtual void stop() = 0;
    // Asks the application about to be dictated into to publish its accessibility tree.
    virtual void prepare(int pid) = 0;
    // Learning was turned off: forget what is being watched.
    virtual void forget() = 0;
    // A transcript landed in the field (a confirmed paste or live typing): watch it for a fix.
    virtual void begin(const std::string& delivered) = 0;
};

}  // namespace murmurly
