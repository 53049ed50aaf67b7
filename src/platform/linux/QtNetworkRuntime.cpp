#include "platform/linux/QtNetworkRuntime.h"

#include <QCoreApplication>

#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"
#include "platform/linux/QtWebSocketClient.h"

namespace murmurly::platform {

namespace {

class QtNetworkRuntime : public NetworkRuntime {
public:
    QtNetworkRuntime() {
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        executor_ = std::make_unique<QtExecutor>();
        http_ = std::make_unique<QtHttpClient>();
        sockets_ = std::make_unique<QtWebSocketClient>();
    }
    Executor& executor() override { return *executor_; }
    HttpClient& http() override { return *http_; }
    WebSocketClient& sockets() override { return *sockets_; }
    int run() override { return QCoreApplication::exec(); }
    void quit(int code) override { QCoreApplication::exit(code); }

private:
    int argc_ = 1;
    char name_[9] = "murmurly";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    std::unique_ptr<QtExecutor> executor_;
    std::unique_ptr<QtHttpClient> http_;
    std::unique_ptr<QtWebSocketClient> sockets_;
};

}  // namespace

std::unique_ptr<NetworkRuntime> makeQtNetworkRuntime() { return std::make_unique<QtNetworkRuntime>(); }

void installQtNetworkRuntime() { NetworkRuntime::setFactory(makeQtNetworkRuntime); }

}  // namespace murmurly::platform
