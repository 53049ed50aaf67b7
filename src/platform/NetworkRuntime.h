#pragma once
// An event loop with the network services, for command-line tools that run outside the app
// (`murmurly transcribe`). The desktop backend installs a factory; without one, make() answers
// nothing and the tool reports that networking is unavailable.

#include <functional>
#include <memory>

#include "base/Executor.h"
#include "platform/HttpClient.h"
#include "platform/WebSocket.h"

namespace murmurly::platform {

class NetworkRuntime {
public:
    virtual ~NetworkRuntime() = default;
    virtual Executor& executor() = 0;
    virtual HttpClient& http() = 0;
    virtual WebSocketClient& sockets() = 0;
    // Runs the event loop on the calling thread until quit(); answers quit's code.
    virtual int run() = 0;
    virtual void quit(int code) = 0;

    using Factory = std::function<std::unique_ptr<NetworkRuntime>()>;
    static void setFactory(Factory factory);
    static std::unique_ptr<NetworkRuntime> make();
};

}  // namespace murmurly::platform
