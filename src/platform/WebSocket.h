#pragma once
// WebSocket connections to outside services. Events are delivered, in order, on the queue the
// caller names when connecting; after close() returns none is delivered any more.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Executor.h"
#include "platform/HttpClient.h"

namespace murmurly::platform {

struct WebSocketMessage {
    enum class Kind { text, binary };
    Kind kind = Kind::text;
    std::string data;

    static WebSocketMessage text(std::string s) { return {Kind::text, std::move(s)}; }
    static WebSocketMessage binary(std::string s) { return {Kind::binary, std::move(s)}; }
};

struct WebSocketError {
    enum class Kind {
        connection,       // could not connect, TLS failure, or the connection broke
        upgradeRejected,  // the server answered the upgrade request with another HTTP status
        timedOut,         // the connection was not open within the request's time-out
    };
    Kind kind = Kind::connection;
    std::string message;
    int httpStatus = 0;  // the refusing status, for upgradeRejected
};

struct WebSocketRequest {
    std::string url;  // ws:// or wss://
    std::vector<HttpHeader> headers;
    // How long opening the connection (TCP, TLS and the upgrade) may take.
    Duration connectTimeout = std::chrono::seconds(60);
};

struct WebSocketEvents {
    std::function<void()> opened;
    std::function<void(WebSocketMessage)> received;
    // The connection failed, before or after opening. Nothing follows. A refused upgrade is
    // reported as such even when the server hung up right after refusing.
    std::function<void(WebSocketError)> failed;
    // The peer closed the connection, with its close code (1005 when it gave none). Nothing follows.
    std::function<void(int code, std::string reason)> closed;
    // After `failed` or `closed`, frames still waiting are answered with an error (and so is any
    // frame sent later): the reason for the end always arrives before the refused frames.
};

// Close codes used by the system.
inline constexpr int kCloseNormal = 1000;
inline constexpr int kCloseNoStatus = 1005;

class WebSocket {
public:
    virtual ~WebSocket() = default;
    // Queues one frame (callable from any thread); frames sent before the connection opens wait
    // for it. `sent` runs once on the event queue when the frame has been handed to the network,
    // with an error message when it could not be.
    virtual void send(WebSocketMessage message, std::function<void(std::optional<std::string> error)> sent) = 0;
    // Closes with the code and reason (callable from any thread). Pending `sent` callbacks and
    // events are dropped.
    virtual void close(int code = kCloseNormal, std::string reason = {}) = 0;
};

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // Starts connecting at once. `eventQueue` must outlive the socket or its close().
    virtual std::shared_ptr<WebSocket> connect(WebSocketRequest request, Queue& eventQueue,
                                               WebSocketEvents events) = 0;
};

}  // namespace murmurly::platform
