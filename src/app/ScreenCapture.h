#pragma once
// The screenshot taken with a recording for Polish's context.

#include <memory>

#include "text/PolishService.h"

namespace murmurly {

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // A capture of the window being dictated into; none when it cannot start.
    virtual std::shared_ptr<ScreenGrab> start() = 0;
    virtual bool preauthorised() = 0;
    virtual void requestAccess() = 0;
};

}  // namespace murmurly
