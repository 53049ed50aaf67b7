#pragma once
// The application object: its event loop and the process-level services around it.

#include <functional>

namespace murmurly::platform {

class Application {
public:
    virtual ~Application() = default;
    virtual int run() = 0;   // runs the event loop until quit()
    virtual void quit() = 0;
};

}  // namespace murmurly::platform
