#pragma once
// HTTP through Qt Network. The client and its network work live on the Qt thread that created
// it, which must run a Qt event loop (the app's GUI thread, or the thread of a QCoreApplication
// in a command-line tool); send() may be called from any thread and hops there. TLS peers are
// verified against the system's certificate store (Qt's default; never switched off).

#include <memory>

#include "platform/HttpClient.h"

class QObject;
class QNetworkAccessManager;

namespace murmurly::platform {

class QtHttpClient : public HttpClient {
public:
    QtHttpClient();
    ~QtHttpClient() override;
    void send(HttpRequest request, Queue& replyQueue, HttpCompletion completion) override;

private:
    void start(const std::shared_ptr<struct QtHttpCall>& call);

    QObject* context_;
    QNetworkAccessManager* manager_;
};

}  // namespace murmurly::platform
