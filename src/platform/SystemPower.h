#pragma once
// The system going to sleep and waking up.

#include <functional>
#include <string>

namespace murmurly::platform {

class SystemPower {
public:
    virtual ~SystemPower() = default;
    // Installs the observers (called on the main queue); false when they cannot be installed.
    virtual bool observe(std::function<void()> willSleep, std::function<void()> didWake) = 0;
};

}  // namespace murmurly::platform
