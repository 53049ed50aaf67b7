// Linked straight into the executable so that command-line tools find the Qt network runtime,
// and the session bus for the links a second copy hands over.
#include <QDBusConnection>

#include "platform/LinkReceiver.h"
#include "platform/linux/DBusInstance.h"
#include "platform/linux/QtNetworkRuntime.h"
#include "settings/Config.h"

namespace {

class DBusLinkReceiver : public murmurly::platform::LinkReceiver {
public:
    DBusLinkReceiver() : instance(QDBusConnection::sessionBus()) {}
    murmurly::platform::DBusInstance instance;
};

const bool installed = [] {
    murmurly::platform::installQtNetworkRuntime();
    murmurly::platform::LinkReceiver::setFactory(
        [](murmurly::platform::LinkReceiver::OnLink onLink) -> std::unique_ptr<murmurly::platform::LinkReceiver> {
            auto receiver = std::make_unique<DBusLinkReceiver>();
            murmurly::platform::DBusInstance::Handlers handlers;
            handlers.version = murmurly::Config::appVersion();
            handlers.showSettings = [] {};
            handlers.openURL = std::move(onLink);
            if (!receiver->instance.connected() || !receiver->instance.claim(std::move(handlers))) return nullptr;
            return receiver;
        });
    return true;
}();

}  // namespace
