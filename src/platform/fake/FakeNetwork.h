#pragma once
// Scriptable network for unit tests: requests and sockets are recorded, and the test decides
// what comes back and when. Every answer is posted to the queue the caller named, so it runs in
// the test's virtual time.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/WebSocket.h"

namespace murmurly::platform {

class FakeHttpClient : public HttpClient {
public:
    struct Call {
        HttpRequest request;
        Queue* queue = nullptr;
        HttpCompletion completion;
        bool answered = false;
    };

    void send(HttpRequest request, Queue& replyQueue, HttpCompletion completion) override;

    std::size_t callCount() const;
    const HttpRequest& request(std::size_t index) const;
    // Posts the answer of call `index` to its queue (once).
    void respond(std::size_t index, Result<HttpResponse> result);
    void respond(std::size_t index, int status, std::string body);

    // When set, every new request is answered at once with what it returns (if anything).
    std::function<std::optional<Result<HttpResponse>>(const HttpRequest&)> responder;

private:
    mutable std::mutex mutex_;
    std::deque<Call> calls_;
};

class FakeWebSocket : public WebSocket, public std::enable_shared_from_this<FakeWebSocket> {
public:
    FakeWebSocket(WebSocketRequest request, Queue& queue, WebSocketEvents events);

    void send(WebSocketMessage message, std::function<void(std::optional<std::string>)> sent) override;
    void close(int code, std::string reason) override;

    // --- scripting, from the test --------------------------------------------------------
    void open();
    void deliver(WebSocketMessage message);
    void deliverText(std::string text) { deliver(WebSocketMessage::text(std::move(text))); }
    // Both end the connection like the real clients do: after the event, frames still waiting
    // and any sent later are refused.
    void fail(WebSocketError error);
    void peerClose(int code, std::string reason = {});
    // Completes the oldest send still waiting (when sends are not completed automatically).
    bool completeSend(std::optional<std::string> error = std::nullopt);

    const WebSocketRequest& request() const { return request_; }
    const std::vector<WebSocketMessage>& sent() const { return sent_; }
    std::size_t pendingSends() const { return pendingSends_.size(); }
    bool isClosed() const { return closed_; }
    std::optional<int> closeCode() const { return closeCode_; }

    // Sends complete on their own (posted to the queue) unless switched off.
    bool autoCompleteSends = true;

private:
    void postEvent(std::function<void(WebSocketEvents&)> fn);
    void end(const std::string& why);

    WebSocketRequest request_;
    Queue& queue_;
    WebSocketEvents events_;
    std::vector<WebSocketMessage> sent_;
    std::deque<std::function<void(std::optional<std::string>)>> pendingSends_;
    bool closed_ = false;
    std::optional<std::string> ended_;  // why the connection ended (failed or closed by the peer)
    std::optional<int> closeCode_;
};

class FakeWebSocketClient : public WebSocketClient {
public:
    std::shared_ptr<WebSocket> connect(WebSocketRequest request, Queue& eventQueue,
                                       WebSocketEvents events) override;
    // Called with every new socket (for example to open it at once).
    std::function<void(FakeWebSocket&)> onConnect;

    std::size_t socketCount() const { return sockets_.size(); }
    FakeWebSocket& socket(std::size_t index) { return *sockets_.at(index); }
    FakeWebSocket& last() { return *sockets_.back(); }

private:
    std::vector<std::shared_ptr<FakeWebSocket>> sockets_;
};

}  // namespace murmurly::platform
