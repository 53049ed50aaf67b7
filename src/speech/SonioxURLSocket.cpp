#include "speech/SonioxURLSocket.h"

namespace murmurly::speech {

std::shared_ptr<SonioxURLSocket> SonioxURLSocket::make(platform::WebSocketClient& client, std::string url,
                                                       std::string key, Queue& events) {
    return std::shared_ptr<SonioxURLSocket>(new SonioxURLSocket(client, std::move(url), std::move(key), events));
}

SonioxURLSocket::SonioxURLSocket(platform::WebSocketClient& client, std::string url, std::string key, Queue& events)
    : client_(client), url_(std::move(url)), key_(std::move(key)), events_(events) {}

void SonioxURLSocket::resume() {
    {
        std::lock_guard lock(mutex_);
        if (socket_ || closed_) return;
    }
    platform::WebSocketRequest request;
    request.url = url_;
    request.connectTimeout = kConnectTimeout;
    if (!key_.empty()) request.headers.push_back({"Authorization", "Bearer " + key_});

    std::weak_ptr<SonioxURLSocket> weak = weak_from_this();
    platform::WebSocketEvents events;
    events.received = [weak](platform::WebSocketMessage message) {
        if (auto self = weak.lock()) self->arrived(std::move(message));
    };
    events.failed = [weak](platform::WebSocketError error) {
        if (auto self = weak.lock()) self->arrived(Error{error.message});
    };
    events.closed = [weak](int code, std::string) {
        if (auto self = weak.lock()) self->arrived(Error{"The connection closed (code " + std::to_string(code) + ")"});
    };
    auto socket = client_.connect(std::move(request), events_, std::move(events));
    std::lock_guard lock(mutex_);
    if (closed_) {
        socket->close(platform::kCloseNormal, {});
        return;
    }
    socket_ = std::move(socket);
}

void SonioxURLSocket::send(Message message, std::function<void(std::optional<std::string>)> completion) {
    std::shared_ptr<platform::WebSocket> socket;
    {
        std::lock_guard lock(mutex_);
        socket = socket_;
    }
    if (!socket) {
        if (completion) completion(std::string("The connection is not open"));
        return;
    }
    socket->send(std::move(message), std::move(completion));
}

void SonioxURLSocket::receive(std::function<void(Result<Message>)> handler) {
    std::unique_lock lock(mutex_);
    if (!inbox_.empty()) {
        Result<Message> item = std::move(inbox_.front());
        inbox_.pop_front();
        lock.unlock();
        handler(std::move(item));
        return;
    }
    if (failure_) {
        Error error{*failure_};
        lock.unlock();
        handler(std::move(error));
        return;
    }
    waiting_.push_back(std::move(handler));
}

void SonioxURLSocket::arrived(Result<Message> item) {
    std::unique_lock lock(mutex_);
    if (closed_ || failure_) return;
    if (!item.ok()) failure_ = item.message();
    if (waiting_.empty()) {
        if (item.ok()) inbox_.push_back(std::move(item));
        return;
    }
    auto handler = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    handler(std::move(item));
}

void SonioxURLSocket::close() {
    std::shared_ptr<platform::WebSocket> socket;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        socket = std::move(socket_);
        inbox_.clear();
        waiting_.clear();
    }
    if (socket) socket->close(platform::kCloseNormal, {});
}

}  // namespace murmurly::speech
