#include "platform/linux/DBusInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QCoreApplication>

namespace murmurly::platform {

namespace {
constexpr int kCallTimeoutMs = 3000;
}

// Served without generated code: the three methods are dispatched by name.
class DBusInstance::Service : public QDBusVirtualObject {
public:
    Service(Handlers handlers, std::function<void()> toggle)
        : handlers_(std::move(handlers)), toggle_(std::move(toggle)) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"com.hushnote.app\">"
            "<method name=\"Version\"><arg type=\"s\" direction=\"out\"/></method>"
            "<method name=\"ShowSettings\"/>"
            "<method name=\"ShowSettingsPane\"><arg type=\"s\" direction=\"in\"/></method>"
            "<method name=\"OpenURL\"><arg type=\"s\" direction=\"in\"/></method>"
            "<method name=\"Toggle\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(interfaceName)) return false;
        const QString member = message.member();
        if (member == QLatin1String("Version")) {
            connection.send(message.createReply(QString::fromStdString(handlers_.version)));
            return true;
        }
        if (member == QLatin1String("ShowSettings")) {
            onMain([fn = handlers_.showSettings] {
                if (fn) fn();
            });
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("Toggle")) {
            onMain([fn = toggle_] {
                if (fn) fn();
            });
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("ShowSettingsPane")) {
            const auto args = message.arguments();
            if (args.size() != 1 || !args[0].canConvert<QString>()) {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, "ShowSettingsPane takes one string"));
                return true;
            }
            std::string pane = args[0].toString().toStdString();
            onMain([fn = handlers_.showSettingsPane, plain = handlers_.showSettings, pane] {
                if (fn) fn(pane);
                else if (plain) plain();
            });
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("OpenURL")) {
            const auto args = message.arguments();
            if (args.size() != 1 || !args[0].canConvert<QString>()) {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, "OpenURL takes one string"));
                return true;
            }
            std::string url = args[0].toString().toStdString();
            onMain([fn = handlers_.openURL, url] {
                if (fn) fn(url);
            });
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    static void onMain(std::function<void()> fn) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
    }
    Handlers handlers_;
    std::function<void()> toggle_;
};

DBusInstance::DBusInstance(QDBusConnection connection) : connection_(std::move(connection)) {}

DBusInstance::~DBusInstance() {
    if (service_) {
        connection_.unregisterObject(objectPath);
        connection_.unregisterService(serviceName);
    }
}

bool DBusInstance::connected() const { return connection_.isConnected(); }

bool DBusInstance::claim(Handlers handlers) {
    if (!connection_.isConnected()) return false;
    auto* bus = connection_.interface();
    if (!bus) return false;
    // The object is in place before the name is taken: a second copy started at the same moment
    // asks for the version as soon as it sees the name, and must find someone to answer.
    auto service = std::make_unique<Service>(std::move(handlers), toggle_);
    if (!connection_.registerVirtualObject(objectPath, service.get())) return false;
    auto reply = bus->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        connection_.unregisterObject(objectPath);
        return false;
    }
    service_ = std::move(service);
    return true;
}

std::optional<std::string> DBusInstance::runningVersion() {
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "Version");
    QDBusMessage reply = connection_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().first().toString().toStdString();
}

bool DBusInstance::askToShowSettings() {
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "ShowSettings");
    return connection_.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool DBusInstance::askToShowSettings(const std::string& pane) {
    if (pane.empty()) return askToShowSettings();
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "ShowSettingsPane");
    call << QString::fromStdString(pane);
    return connection_.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool DBusInstance::handOverURL(const std::string& url) {
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "OpenURL");
    call << QString::fromStdString(url);
    return connection_.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool DBusInstance::askToToggle() {
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "Toggle");
    return connection_.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace murmurly::platform
