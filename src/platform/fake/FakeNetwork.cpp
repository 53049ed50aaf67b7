#include "platform/fake/FakeNetwork.h"

namespace murmurly::platform {

// --- FakeHttpClient ------------------------------------------------------------------------

void FakeHttpClient::send(HttpRequest request, Queue& replyQueue, HttpCompletion completion) {
    std::optional<Result<HttpResponse>> immediate;
    if (responder) immediate = responder(request);
    std::size_t index;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{std::move(request), &replyQueue, std::move(completion), false});
        index = calls_.size() - 1;
    }
    if (immediate) respond(index, std::move(*immediate));
}

std::size_t FakeHttpClient::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

const HttpRequest& FakeHttpClient::request(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return calls_.at(index).request;
}

void FakeHttpClient::respond(std::size_t index, Result<HttpResponse> result) {
    Queue* queue;
    HttpCompletion completion;
    {
        std::lock_guard lock(mutex_);
        Call& call = calls_.at(index);
        if (call.answered) return;
        call.answered = true;
        queue = call.queue;
        completion = std::move(call.completion);
    }
    queue->post([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
    });
}

void FakeHttpClient::respond(std::size_t index, int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    respond(index, Result<HttpResponse>(std::move(response)));
}

// --- FakeWebSocket -------------------------------------------------------------------------

FakeWebSocket::FakeWebSocket(WebSocketRequest request, Queue& queue, WebSocketEvents events)
    : request_(std::move(request)), queue_(queue), events_(std::move(events)) {}

void FakeWebSocket::postEvent(std::function<void(WebSocketEvents&)> fn) {
    queue_.post([weak = weak_from_this(), fn = std::move(fn)] {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        fn(self->events_);
    });
}

void FakeWebSocket::send(WebSocketMessage message, std::function<void(std::optional<std::string>)> sent) {
    if (closed_) return;
    if (ended_) {
        pendingSends_.push_back(std::move(sent));
        completeSend(std::string("The connection is closed"));
        return;
    }
    sent_.push_back(std::move(message));
    pendingSends_.push_back(std::move(sent));
    if (autoCompleteSends) completeSend();
}

bool FakeWebSocket::completeSend(std::optional<std::string> error) {
    if (pendingSends_.empty()) return false;
    auto callback = std::move(pendingSends_.front());
    pendingSends_.pop_front();
    queue_.post([weak = weak_from_this(), callback = std::move(callback), error = std::move(error)] {
        auto self = weak.lock();
        if (!self || self->closed_ || !callback) return;
        callback(error);
    });
    return true;
}

void FakeWebSocket::close(int code, std::string) {
    if (closed_) return;
    closed_ = true;
    closeCode_ = code;
    pendingSends_.clear();
}

void FakeWebSocket::open() {
    postEvent([](WebSocketEvents& e) {
        if (e.opened) e.opened();
    });
}

void FakeWebSocket::deliver(WebSocketMessage message) {
    postEvent([message = std::move(message)](WebSocketEvents& e) {
        if (e.received) e.received(message);
    });
}

void FakeWebSocket::fail(WebSocketError error) {
    const std::string why = error.message;
    postEvent([error = std::move(error)](WebSocketEvents& e) {
        if (e.failed) e.failed(error);
    });
    end(why);
}

void FakeWebSocket::peerClose(int code, std::string reason) {
    postEvent([code, reason = std::move(reason)](WebSocketEvents& e) {
        if (e.closed) e.closed(code, reason);
    });
    end("The connection closed");
}

void FakeWebSocket::end(const std::string& why) {
    if (!ended_) ended_ = why;
    while (completeSend(*ended_)) {
    }
}

// --- FakeWebSocketClient -------------------------------------------------------------------

std::shared_ptr<WebSocket> FakeWebSocketClient::connect(WebSocketRequest request, Queue& eventQueue,
                                                        WebSocketEvents events) {
    auto socket = std::make_shared<FakeWebSocket>(std::move(request), eventQueue, std::move(events));
    sockets_.push_back(socket);
    if (onConnect) onConnect(*socket);
    return socket;
}

}  // namespace murmurly::platform
