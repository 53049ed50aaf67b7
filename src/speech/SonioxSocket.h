#pragma once
// The transport of the Soniox real-time protocol. The direct socket talks to Soniox; the hosted
// service supplies another implementation. Callbacks may run on any thread: the transcriber hops
// onto its own queue before it touches its state.

#include <functional>
#include <optional>
#include <string>

#include "base/Result.h"
#include "platform/WebSocket.h"

namespace murmurly::speech {

class SonioxSocket {
public:
    using Message = platform::WebSocketMessage;

    virtual ~SonioxSocket() = default;
    virtual void resume() = 0;
    // `completion` receives an error message when the frame could not be sent.
    virtual void send(Message message, std::function<void(std::optional<std::string>)> completion) = 0;
    // Hands the next message to `handler`, or an error when the connection failed or closed.
    virtual void receive(std::function<void(Result<Message>)> handler) = 0;
    virtual void close() = 0;
    // What the user should read when this transport ended the connection for a reason of its own
    // (a relay that refused the work says why); none: the transcriber's message stands.
    virtual std::optional<std::string> failureMessage() const { return std::nullopt; }
};

}  // namespace murmurly::speech
