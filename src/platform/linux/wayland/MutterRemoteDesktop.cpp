#include "platform/linux/wayland/MutterRemoteDesktop.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QTimer>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <thread>

namespace murmurly::platform {

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString kInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
constexpr int kCallTimeoutMs = 2000;
// A slow owner gets this long for each type; the snapshot must not hang the app.
constexpr int kReadTimeoutMs = 500;
constexpr std::size_t kMaxTypeBytes = 64 * 1024 * 1024;
constexpr int kReadRetryMs = 2;
const QString kLimitsExceeded = QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");

// mutter announces the types wrapped in a structure ("(as)"), and takes them as a plain list.
std::vector<std::string> typesOf(const QVariantMap& options) {
    QStringList types;
    const QVariant value = options.value(QStringLiteral("mime-types"));
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = value.value<QDBusArgument>();
        if (arg.currentType() == QDBusArgument::StructureType) {
            arg.beginStructure();
            arg >> types;
            arg.endStructure();
        } else {
            arg >> types;
        }
    } else {
        types = value.toStringList();
    }
    std::vector<std::string> out;
    for (const QString& t : types) {
        const std::string type = t.toStdString();
        // The X11 bookkeeping targets are not data.
        if (type == "TARGETS" || type == "MULTIPLE" || type == "TIMESTAMP" || type == "SAVE_TARGETS") continue;
        out.push_back(type);
    }
    return out;
}

}  // namespace

MutterRemoteDesktop::MutterRemoteDesktop(LogFn log, QDBusConnection bus) : log_(std::move(log)), bus_(std::move(bus)) {
    watcher_ = std::make_unique<QDBusServiceWatcher>(kService, bus_, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (path_.isEmpty()) return;
        if (log_) log_("Typing: GNOME's remote desktop left the session bus; a new session opens at the next dictation");
        forget();
    });
}

MutterRemoteDesktop::~MutterRemoteDesktop() {
    if (!path_.isEmpty()) {
        const QString path = path_;
        forget();
        bus_.send(QDBusMessage::createMethodCall(kService, path, kSessionInterface, QStringLiteral("Stop")));
    }
}

bool MutterRemoteDesktop::offered() const {
    return bus_.isConnected() && bus_.interface() && bus_.interface()->isServiceRegistered(kService).value();
}

QDBusMessage MutterRemoteDesktop::call(const QString& method, const QList<QVariant>& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path_, kSessionInterface, method);
    m.setArguments(args);
    return bus_.call(m, QDBus::Block, kCallTimeoutMs);
}

bool MutterRemoteDesktop::ensureSession() { return !path_.isEmpty() || open(); }

bool MutterRemoteDesktop::open() {
    if (!offered()) {
        if (!reportedMissing_ && log_)
            log_("Typing: GNOME's remote desktop (org.gnome.Mutter.RemoteDesktop) is not on the session bus; "
                 "nothing can be typed or pasted");
        reportedMissing_ = true;
        return false;
    }
    const QDBusMessage created =
        bus_.call(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession")), QDBus::Block,
                  kCallTimeoutMs);
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        if (log_) log_("Typing: GNOME's remote desktop refused a session: " + created.errorMessage().toStdString());
        return false;
    }
    path_ = qvariant_cast<QDBusObjectPath>(created.arguments().at(0)).path();
    bus_.connect(kService, path_, kSessionInterface, QStringLiteral("Closed"), this, SLOT(closed()));
    bus_.connect(kService, path_, kSessionInterface, QStringLiteral("SelectionOwnerChanged"), this,
                 SLOT(selectionOwnerChanged(QVariantMap)));
    bus_.connect(kService, path_, kSessionInterface, QStringLiteral("SelectionTransfer"), this,
                 SLOT(selectionTransfer(QString, uint)));
    const QDBusMessage started = call(QStringLiteral("Start"));
    if (started.type() != QDBusMessage::ReplyMessage) {
        if (log_) log_("Typing: GNOME's remote desktop session did not start: " + started.errorMessage().toStdString());
        const QString path = path_;
        forget();
        bus_.send(QDBusMessage::createMethodCall(kService, path, kSessionInterface, QStringLiteral("Stop")));
        return false;
    }
    // mutter announces the clipboard's owner right after the clipboard is enabled: a snapshot
    // taken now needs to know what it offers.
    announced_ = false;
    const QDBusMessage clipboard = call(QStringLiteral("EnableClipboard"), {QVariantMap()});
    if (clipboard.type() != QDBusMessage::ReplyMessage) {
        if (log_) log_("Clipboard: GNOME's remote desktop session gives no clipboard: " + clipboard.errorMessage().toStdString());
    } else if (!announced_) {
        QEventLoop wait;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
        QObject::connect(this, &MutterRemoteDesktop::ownerAnnounced, &wait, &QEventLoop::quit);
        timeout.start(kOwnerWaitMs);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // mutter drops the first key of a new session: a Shift tap, which types nothing, takes its place.
    notifyKeysym(XKB_KEY_Shift_L, true);
    notifyKeysym(XKB_KEY_Shift_L, false);
    reportedMissing_ = false;
    return true;
}

void MutterRemoteDesktop::forget() {
    if (path_.isEmpty()) return;
    bus_.disconnect(kService, path_, kSessionInterface, QStringLiteral("Closed"), this, SLOT(closed()));
    bus_.disconnect(kService, path_, kSessionInterface, QStringLiteral("SelectionOwnerChanged"), this,
                    SLOT(selectionOwnerChanged(QVariantMap)));
    bus_.disconnect(kService, path_, kSessionInterface, QStringLiteral("SelectionTransfer"), this,
                    SLOT(selectionTransfer(QString, uint)));
    path_.clear();
}

void MutterRemoteDesktop::closed() {
    if (path_.isEmpty()) return;
    if (log_) log_("Typing: GNOME's remote desktop session ended; a new one opens at the next dictation");
    forget();
}

bool MutterRemoteDesktop::notifyKeysym(std::uint32_t keysym, bool down) {
    if (path_.isEmpty()) return false;
    // Sent without waiting: the bus keeps the order, and a typed text does not wait for each key.
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path_, kSessionInterface, QStringLiteral("NotifyKeyboardKeysym"));
    m.setArguments({QVariant::fromValue(static_cast<uint>(keysym)), QVariant::fromValue(down)});
    return bus_.send(m);
}

void MutterRemoteDesktop::selectionOwnerChanged(const QVariantMap& options) {
    announced_ = true;
    emit ownerAnnounced();
    Owner owner;
    owner.types = typesOf(options);
    owner.isThisSession = options.value(QStringLiteral("session-is-owner")).toBool();
    if (onOwnerChanged) onOwnerChanged(owner);
}

void MutterRemoteDesktop::selectionTransfer(const QString& mimeType, uint serial) {
    const auto data = onTransfer ? onTransfer(mimeType.toStdString()) : std::nullopt;
    if (!data) {
        call(QStringLiteral("SelectionWriteDone"), {QVariant::fromValue(serial), QVariant::fromValue(false)});
        return;
    }
    const QDBusMessage reply = call(QStringLiteral("SelectionWrite"), {QVariant::fromValue(serial)});
    bool ok = false;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const int fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0)).fileDescriptor();
        // The reader is another client: a blocking write is bounded by how fast it reads.
        const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        std::size_t done = 0;
        while (fd >= 0 && done < data->size()) {
            const ssize_t n = ::write(fd, data->data() + done, data->size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ok = done == data->size();
    }
    // The descriptor Qt holds closes with `reply`; mutter waits for both.
    call(QStringLiteral("SelectionWriteDone"), {QVariant::fromValue(serial), QVariant::fromValue(ok)});
}

bool MutterRemoteDesktop::setSelection(const std::vector<std::string>& types) {
    if (!ensureSession()) return false;
    QStringList list;
    for (const auto& t : types) list << QString::fromStdString(t);
    QVariantMap options;
    if (!list.isEmpty()) options.insert(QStringLiteral("mime-types"), list);
    const QDBusMessage r = call(QStringLiteral("SetSelection"), {options});
    return r.type() == QDBusMessage::ReplyMessage;
}

std::optional<std::string> MutterRemoteDesktop::readSelection(const std::string& type) {
    if (!ensureSession()) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    // mutter takes one read at a time per session and lets go of the last one a moment after its
    // end reached us: the next type asks again until then.
    QDBusMessage reply = call(QStringLiteral("SelectionRead"), {QString::fromStdString(type)});
    while (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == kLimitsExceeded &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReadRetryMs));
        reply = call(QStringLiteral("SelectionRead"), {QString::fromStdString(type)});
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QDBusUnixFileDescriptor held = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
    const int fd = held.fileDescriptor();
    if (fd < 0) return std::nullopt;
    std::string data;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > kMaxTypeBytes) break;
    }
    return data;
}

}  // namespace murmurly::platform
