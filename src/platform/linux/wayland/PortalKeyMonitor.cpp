#include "platform/linux/wayland/PortalKeyMonitor.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

#include <unistd.h>

#include <chrono>

#include "platform/linux/wayland/DesktopPortal.h"

namespace {

// One shortcut as the portal describes it: its id and its properties (a(sa{sv})).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace murmurly::platform {

namespace {

constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// What the user does without the key.
constexpr const char* kInstead = "bind a shortcut to \"murmurly toggle\" instead";
// The portal may have to be started, and KDE's may ask the user first.
constexpr int kCreateTimeoutMs = 60000;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool isModifier(const std::string& keysym) {
    for (const char* prefix : {"Control", "Shift", "Alt", "Super", "Meta", "Hyper", "ISO_Level", "Caps_Lock"}) {
        if (keysym.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

PortalKeyMonitor::PortalKeyMonitor(LogFn log, std::function<void(const std::string&)> tellUser, QDBusConnection bus)
    : log_(std::move(log)), tellUser_(std::move(tellUser)), bus_(std::move(bus)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
}

PortalKeyMonitor::~PortalKeyMonitor() { stop(); }

bool PortalKeyMonitor::portalOnBus(QDBusConnection bus) { return portal::reachable(bus); }

std::string PortalKeyMonitor::preferredTrigger(const std::string& keysymName) {
    if (keysymName.empty() || isModifier(keysymName)) return kFallbackTrigger;
    return keysymName;
}

void PortalKeyMonitor::setKeyName(const std::string& keyName) {
    // The session keeps the trigger it was made with; from then on it is changed in System Settings.
    if (!running_) trigger_ = preferredTrigger(keyName);
}

bool PortalKeyMonitor::start(Handler handler) {
    handler_ = std::move(handler);
    QDBusConnection& bus = bus_;
    if (!bus.isConnected()) {
        fail("Hotkey: no D-Bus session bus, so no desktop portal for the global shortcut; " + std::string(kInstead),
             "No session bus for the global shortcut: bind a shortcut to \"murmurly toggle\"");
        return false;
    }
    running_ = true;
    // The portal answers on a request object whose path it derives from our bus name and token;
    // listening before the call catches an answer that comes at once.
    const QString token = QStringLiteral("murmurly_%1").arg(::getpid());
    requestPath_ = portal::requestPath(bus, token);
    for (const auto& [path, interface, signal, slot] : followedSignals()) bus.connect(portal::kService, path, interface, signal, this, slot);

    PortalShortcuts shortcuts{{kShortcutId,
                               {{"description", QStringLiteral("Hold to dictate")},
                                {"preferred_trigger", QString::fromStdString(trigger_)}}}};
    QVariantMap options{{"handle_token", token},
                        {"session_handle_token", QString::fromLatin1(kSessionToken)},
                        {"shortcuts", QVariant::fromValue(shortcuts)}};
    QDBusMessage call = QDBusMessage::createMethodCall(portal::kService, portal::kPath, kShortcutsInterface, "CreateSession");
    call << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCreateTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (!reply.isError()) return;
        const QDBusError error = reply.error();
        if (error.type() == QDBusError::ServiceUnknown) {
            fail("Hotkey: no desktop portal on the session bus (xdg-desktop-portal is not installed or not "
                 "running), so no global shortcut; " + std::string(kInstead),
                 "No desktop portal for the dictation key: bind a shortcut to \"murmurly toggle\"");
        } else if (error.type() == QDBusError::UnknownInterface || error.type() == QDBusError::UnknownMethod) {
            fail("Hotkey: the desktop portal has no global shortcuts (org.freedesktop.portal.GlobalShortcuts; "
                 "KDE's comes with xdg-desktop-portal-kde); " + std::string(kInstead),
                 "The desktop portal offers no global shortcuts: bind a shortcut to \"murmurly toggle\"");
        } else {
            fail("Hotkey: the desktop portal did not make the global shortcut (" + error.message().toStdString() +
                     "); " + kInstead,
                 "The global shortcut could not be made: bind a shortcut to \"murmurly toggle\"");
        }
    });
    return true;
}

void PortalKeyMonitor::stop() {
    QDBusConnection& bus = bus_;
    if (running_ && bus.isConnected()) {
        for (const auto& [path, interface, signal, slot] : followedSignals())
            bus.disconnect(portal::kService, path, interface, signal, this, slot);
        if (!sessionPath_.isEmpty()) {
            bus.asyncCall(QDBusMessage::createMethodCall(portal::kService, sessionPath_, kSessionInterface, "Close"));
        }
    }
    running_ = false;
    sessionPath_.clear();
    handler_ = nullptr;
}

std::vector<PortalKeyMonitor::Signal> PortalKeyMonitor::followedSignals() const {
    return {{requestPath_, portal::kRequestInterface, "Response", SLOT(response(uint, QVariantMap))},
            {portal::kPath, kShortcutsInterface, "Activated", SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap))},
            {portal::kPath, kShortcutsInterface, "Deactivated",
             SLOT(deactivated(QDBusObjectPath, QString, qulonglong, QVariantMap))},
            {portal::kPath, kShortcutsInterface, "ShortcutsChanged", SLOT(shortcutsChanged(QDBusMessage))}};
}

void PortalKeyMonitor::fail(const std::string& logLine, const std::string& hud) {
    if (log_) log_(logLine);
    if (tellUser_) tellUser_("\xE2\x9A\xA0\xEF\xB8\x8F " + hud);
}

void PortalKeyMonitor::response(uint code, const QVariantMap& results) {
    if (code != 0) {
        fail(code == 1 ? "Hotkey: the global shortcut was declined in the desktop's dialog; " + std::string(kInstead)
                       : "Hotkey: the desktop portal refused the global shortcut (answer " + std::to_string(code) +
                             "); " + kInstead,
             "No global shortcut for dictation: bind a shortcut to \"murmurly toggle\"");
        return;
    }
    sessionPath_ = results.value("session_handle").toString();
    learnTrigger(results.value("shortcuts"));
    if (keyName_ != kUnboundName) {
        if (log_) log_("Hotkey: following the desktop portal's global shortcut " + keyName_);
        return;
    }
    // The proposed key was taken by another shortcut, or the desktop gives none by itself.
    if (log_)
        log_("Hotkey: the global shortcut is made but has no key yet; bind one in System Settings \xE2\x86\x92 "
             "Shortcuts under \"" + std::string(kSessionToken) + "\"");
    if (tellUser_)
        tellUser_("\xE2\x9A\xA0\xEF\xB8\x8F Bind a key to \"Hold to dictate\" in System Settings \xE2\x86\x92 Shortcuts "
                  "\xE2\x86\x92 \"" + std::string(kSessionToken) + "\"");
}

void PortalKeyMonitor::learnTrigger(const QVariant& shortcuts) {
    PortalShortcuts list;
    if (shortcuts.canConvert<QDBusArgument>()) list = qdbus_cast<PortalShortcuts>(shortcuts.value<QDBusArgument>());
    else list = shortcuts.value<PortalShortcuts>();
    for (const auto& s : list) {
        if (s.id != QLatin1String(kShortcutId)) continue;
        const std::string trigger = s.properties.value("trigger_description").toString().toStdString();
        keyName_ = trigger.empty() ? kUnboundName : trigger;
    }
}

void PortalKeyMonitor::shortcutsChanged(const QDBusMessage& message) {
    const auto args = message.arguments();
    if (args.size() < 2 || args[0].value<QDBusObjectPath>().path() != sessionPath_) return;
    learnTrigger(args[1]);
    if (log_) log_("Hotkey: the global shortcut is now " + keyName_);
}

void PortalKeyMonitor::edge(bool down) {
    if (down == down_) return;
    down_ = down;
    if (handler_) handler_({KeyEvent::Key::Dictation, down, false, now(), false});
}

void PortalKeyMonitor::activated(const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&) {
    // Repeats while the key is held: one press.
    if (session.path() == sessionPath_ && id == QLatin1String(kShortcutId)) edge(true);
}

void PortalKeyMonitor::deactivated(const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&) {
    if (session.path() == sessionPath_ && id == QLatin1String(kShortcutId)) edge(false);
}

}  // namespace murmurly::platform
