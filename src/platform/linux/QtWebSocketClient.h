#pragma once
// WebSockets through Qt WebSockets. Like QtHttpClient, the client lives on the Qt thread that
// created it, which must run a Qt event loop; connect(), send() and close() may be called from any
// thread. Events are handed to the queue named at connect(). A frame counts as sent once the
// socket has written it to the network, so a sender that waits for each completion never piles
// up more than one frame in Qt's buffers.

#include <memory>

#include "platform/WebSocket.h"

class QObject;

namespace murmurly::platform {

class QtWebSocketClient : public WebSocketClient {
public:
    QtWebSocketClient();
    ~QtWebSocketClient() override;
    std::shared_ptr<WebSocket> connect(WebSocketRequest request, Queue& eventQueue, WebSocketEvents events) override;

private:
    QObject* context_;
};

}  // namespace murmurly::platform
