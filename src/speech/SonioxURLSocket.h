#pragma once
// The direct connection to Soniox's real-time endpoint over the platform's WebSocket client,
// turned into the pull-style SonioxSocket: messages that arrive before anyone asks are kept in
// order, and a receive request waits for the next one.

#include <deque>
#include <memory>
#include <mutex>

#include "platform/WebSocket.h"
#include "speech/SonioxSocket.h"

namespace murmurly::speech {

class SonioxURLSocket : public SonioxSocket, public std::enable_shared_from_this<SonioxURLSocket> {
public:
    // `events` is the queue the connection's events arrive on; it must outlive the socket.
    static std::shared_ptr<SonioxURLSocket> make(platform::WebSocketClient& client, std::string url,
                                                 std::string key, Queue& events);

    void resume() override;
    void send(Message message, std::function<void(std::optional<std::string>)> completion) override;
    void receive(std::function<void(Result<Message>)> handler) override;
    void close() override;

    static constexpr auto kConnectTimeout = std::chrono::seconds(60);

private:
    SonioxURLSocket(platform::WebSocketClient& client, std::string url, std::string key, Queue& events);
    void arrived(Result<Message> item);

    platform::WebSocketClient& client_;
    std::string url_;
    std::string key_;
    Queue& events_;

    std::mutex mutex_;
    std::shared_ptr<platform::WebSocket> socket_;
    std::deque<Result<Message>> inbox_;
    std::deque<std::function<void(Result<Message>)>> waiting_;
    std::optional<std::string> failure_;  // after the first error every receive gets it
    bool closed_ = false;
};

}  // namespace murmurly::speech
