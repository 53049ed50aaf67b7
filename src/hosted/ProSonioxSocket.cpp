#include "hosted/ProSonioxSocket.h"

namespace murmurly {

std::shared_ptr<ProSonioxSocket> ProSonioxSocket::make(std::shared_ptr<Pro> pro, platform::WebSocketClient& client,
                                                       Executor& executor, std::string model,
                                                       std::function<void(ProFailure)> failed, Pro::Waiting waiting) {
    return std::shared_ptr<ProSonioxSocket>(new ProSonioxSocket(std::move(pro), client, executor, std::move(model),
                                                                std::move(failed), std::move(waiting)));
}

ProSonioxSocket::ProSonioxSocket(std::shared_ptr<Pro> pro, platform::WebSocketClient& client, Executor& executor,
                                 std::string model, std::function<void(ProFailure)> failed, Pro::Waiting waiting)
    : pro_(std::move(pro)), client_(client), executor_(executor), model_(std::move(model)), failed_(std::move(failed)),
      sessionWait_(std::move(waiting)) {}

std::optional<ProFailure> ProSonioxSocket::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

std::optional<std::string> ProSonioxSocket::failureMessage() const {
    std::lock_guard lock(mutex_);
    if (!failure_) return std::nullopt;
    return failure_->message;
}

void ProSonioxSocket::resume() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::idle || closed_) return;
        state_ = State::admitting;
    }
    std::weak_ptr<ProSonioxSocket> weak = weak_from_this();
    executor_.main().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto pro = self->pro_.lock();
        if (!pro) return self->fail(ProFailure{"Murmurly Pro is unavailable (HTTP 0)", 0});
        auto cancelled = [weak] {
            auto me = weak.lock();
            if (!me) return true;
            std::lock_guard lock(me->mutex_);
            return me->closed_;
        };
        // The countdown runs on the main queue, as does this; a close ends it at the next second.
        pro->admit("transcribe", self->model_, Pro::kTranscribeMaxWait, self->sessionWait_, cancelled, 1,
                   [weak](ProResult<ProAdmission> result) {
                       if (auto me = weak.lock()) me->admitted(std::move(result));
                   });
    });
}

void ProSonioxSocket::admitted(ProResult<ProAdmission> result) {
    if (auto* failure = std::get_if<ProFailure>(&result)) return fail(*failure);
    const ProAdmission admission = std::get<ProAdmission>(result);
    auto pro = pro_.lock();
    {
        std::lock_guard lock(mutex_);
        if (closed_ || failure_ || !pro) {
            if (pro) pro->release(admission);
            return;
        }
        admission_ = admission;
        state_ = State::connecting;
    }
    platform::WebSocketRequest request;
    request.url = pro->streamURL(admission.id);
    request.connectTimeout = kConnectTimeout;
    request.headers.push_back({"Authorization", "Bearer " + admission.token});

    std::weak_ptr<ProSonioxSocket> weak = weak_from_this();
    platform::WebSocketEvents events;
    events.received = [weak](platform::WebSocketMessage message) {
        if (auto self = weak.lock()) self->arrived(std::move(message));
    };
    events.failed = [weak](platform::WebSocketError error) {
        auto self = weak.lock();
        if (!self) return;
        if (error.kind == platform::WebSocketError::Kind::upgradeRejected) {
            self->fail({"Murmurly Pro is unavailable (HTTP " + std::to_string(error.httpStatus) + ")", error.httpStatus});
        } else {
            self->fail({"Couldn't reach Murmurly Pro \xE2\x80\x94 " + error.message, 0});
        }
    };
    events.closed = [weak](int code, std::string reason) {
        if (auto self = weak.lock()) {
            self->fail({"Couldn't reach Murmurly Pro \xE2\x80\x94 the stream closed (code " + std::to_string(code) +
                            (reason.empty() ? ")" : ": " + reason + ")"),
                        0});
        }
    };
    auto socket = client_.connect(std::move(request), executor_.main(), std::move(events));
    {
        std::lock_guard lock(mutex_);
        if (closed_ || failure_) {
            socket->close(platform::kCloseNormal, {});
            return;
        }
        socket_ = socket;
    }
    // Frames queued meanwhile go first, in order; new sends keep queueing until they are out.
    for (;;) {
        std::pair<Message, std::function<void(std::optional<std::string>)>> next;
        {
            std::lock_guard lock(mutex_);
            if (outbox_.empty() || closed_ || failure_) {
                if (!closed_ && !failure_) state_ = State::open;
                return;
            }
            next = std::move(outbox_.front());
            outbox_.pop_front();
        }
        socket->send(std::move(next.first), std::move(next.second));
    }
}

void ProSonioxSocket::send(Message message, std::function<void(std::optional<std::string>)> completion) {
    std::unique_lock lock(mutex_);
    if (closed_ || failure_) {
        const std::string why = failure_ ? failure_->message : "The connection is closed";
        lock.unlock();
        if (completion) completion(why);
        return;
    }
    if (state_ != State::open) {
        outbox_.emplace_back(std::move(message), std::move(completion));
        return;
    }
    auto socket = socket_;
    lock.unlock();
    socket->send(std::move(message), std::move(completion));
}

void ProSonioxSocket::receive(std::function<void(Result<Message>)> handler) {
    std::unique_lock lock(mutex_);
    if (!inbox_.empty()) {
        Result<Message> item = std::move(inbox_.front());
        inbox_.pop_front();
        lock.unlock();
        handler(std::move(item));
        return;
    }
    if (failure_) {
        Error error{failure_->message};
        lock.unlock();
        handler(std::move(error));
        return;
    }
    waiting_.push_back(std::move(handler));
}

void ProSonioxSocket::arrived(Result<Message> item) {
    std::unique_lock lock(mutex_);
    if (closed_ || failure_) return;
    if (waiting_.empty()) {
        inbox_.push_back(std::move(item));
        return;
    }
    auto handler = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    handler(std::move(item));
}

void ProSonioxSocket::fail(ProFailure failure) {
    decltype(outbox_) outbox;
    decltype(waiting_) waiting;
    std::shared_ptr<platform::WebSocket> socket;
    std::optional<ProAdmission> admission;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || failure_) return;
        failure_ = failure;
        state_ = State::ended;
        outbox.swap(outbox_);
        waiting.swap(waiting_);
        socket = std::move(socket_);
        admission = std::move(admission_);
        admission_.reset();
    }
    if (socket) socket->close(platform::kCloseNormal, {});
    if (admission) {
        if (auto pro = pro_.lock()) pro->release(*admission);
    }
    for (auto& [message, completion] : outbox) {
        if (completion) completion(failure.message);
    }
    for (auto& handler : waiting) handler(Error{failure.message});
    if (failed_) failed_(failure);
}

void ProSonioxSocket::close() {
    std::shared_ptr<platform::WebSocket> socket;
    std::optional<ProAdmission> admission;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        state_ = State::ended;
        socket = std::move(socket_);
        admission = std::move(admission_);
        admission_.reset();
        inbox_.clear();
        waiting_.clear();
        outbox_.clear();
    }
    if (socket) socket->close(platform::kCloseNormal, {});
    // The session ends with its stream; giving it back is the main queue's work.
    if (admission) {
        executor_.main().post([pro = pro_, admission = *admission] {
            if (auto p = pro.lock()) p->release(admission);
        });
    }
}

}  // namespace murmurly
