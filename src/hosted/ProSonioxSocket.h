#pragma once
// The Soniox real-time protocol through the hosted service: resume() admits a "transcribe"
// session for the model, then opens the session's stream socket with the account's token.
// Frames sent before the socket exists wait and go out in order; receive requests wait for the
// next message. The first failure (admission, connection, the peer closing) is reported once
// through `failed`; the socket is closed after it, waiting and later sends fail, and receives get
// the error.
//
// The service may ask for a wait before the session can be used: `waiting` gets the seconds left,
// once a second, and a close during the wait gives the session back without sending any work.
//
// Threads: callable from any thread (the transcriber's queue); admission, the countdown and
// `waiting` run on the main queue, socket events arrive on the main queue. A lock guards the
// queue, the receivers and the state.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "hosted/Pro.h"
#include "platform/WebSocket.h"
#include "speech/SonioxSocket.h"

namespace murmurly {

class ProSonioxSocket : public speech::SonioxSocket, public std::enable_shared_from_this<ProSonioxSocket> {
public:
    static std::shared_ptr<ProSonioxSocket> make(std::shared_ptr<Pro> pro, platform::WebSocketClient& client,
                                                 Executor& executor, std::string model,
                                                 std::function<void(ProFailure)> failed = {},
                                                 Pro::Waiting waiting = {});

    void resume() override;
    void send(Message message, std::function<void(std::optional<std::string>)> completion) override;
    void receive(std::function<void(Result<Message>)> handler) override;
    void close() override;
    std::optional<std::string> failureMessage() const override;

    // The failure reported, if any (the message the user should see instead of the transport's).
    std::optional<ProFailure> failure() const;

    static constexpr auto kConnectTimeout = std::chrono::seconds(60);

private:
    ProSonioxSocket(std::shared_ptr<Pro> pro, platform::WebSocketClient& client, Executor& executor, std::string model,
                    std::function<void(ProFailure)> failed, Pro::Waiting waiting);
    void admitted(ProResult<ProAdmission> result);
    void arrived(Result<Message> item);
    void fail(ProFailure failure);

    enum class State { idle, admitting, connecting, open, ended };

    std::weak_ptr<Pro> pro_;
    platform::WebSocketClient& client_;
    Executor& executor_;
    std::string model_;
    std::function<void(ProFailure)> failed_;
    Pro::Waiting sessionWait_;

    mutable std::mutex mutex_;
    State state_ = State::idle;
    bool closed_ = false;
    std::optional<ProAdmission> admission_;
    std::shared_ptr<platform::WebSocket> socket_;
    std::deque<std::pair<Message, std::function<void(std::optional<std::string>)>>> outbox_;
    std::deque<Result<Message>> inbox_;
    std::deque<std::function<void(Result<Message>)>> waiting_;
    std::optional<ProFailure> failure_;
};

}  // namespace murmurly
