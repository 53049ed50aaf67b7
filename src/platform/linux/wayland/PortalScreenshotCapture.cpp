#include "platform/linux/wayland/PortalScreenshotCapture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFile>
#include <QImage>
#include <QUrl>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <iterator>

#include "platform/Workspace.h"
#include "platform/linux/wayland/DesktopPortal.h"
#include "platform/linux/wayland/WindowImages.h"

namespace murmurly::platform {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* kStoreService = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* kStorePath = "/org/freedesktop/impl/portal/PermissionStore";
constexpr const char* kStoreInterface = "org.freedesktop.impl.portal.PermissionStore";
// Where the portal keeps the user's answer for programs outside a sandbox (app id "").
constexpr const char* kStoreTable = "screenshot";
constexpr const char* kStoreId = "screenshot";
constexpr uint kAnswered = 0;
constexpr uint kCancelledByUser = 1;

// Removes what the portal saved for us; the user keeps only the screenshots they took.
void removeSaved(const QString& uri) {
    const QUrl url(uri);
    if (url.isLocalFile()) QFile::remove(url.toLocalFile());
}

QDBusMessage screenshotCall(const QString& token) {
    QDBusMessage call = QDBusMessage::createMethodCall(portal::kService, portal::kPath, kInterface, "Screenshot");
    call << QString() << QVariantMap{{"handle_token", token}, {"interactive", false}, {"modal", false}};
    return call;
}

}  // namespace

struct PortalScreenshotCapture::Request {
    std::condition_variable answered;
    bool done = false;
    bool abandoned = false;  // the capture stopped waiting
    std::chrono::steady_clock::time_point abandonedAt;
    uint response = 0;
    QString uri;
};

PortalScreenshotCapture::PortalScreenshotCapture(Workspace& workspace, LogFn log)
    : workspace_(workspace), log_(std::move(log)) {
    // Any request's answer: a request's path is known only once the call that makes it returns,
    // and the answer may come first.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(portal::kService, QString(), portal::kRequestInterface, "Response", this,
                SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
    // The bus starts the portal at its first use, which takes longer than the dictation waits
    // for its picture: started now, without waiting for it.
    if (bus.isConnected() && bus.interface() && !bus.interface()->isServiceRegistered(portal::kService))
        bus.interface()->asyncCall("StartServiceByName", QString(portal::kService), 0u);
}

PortalScreenshotCapture::~PortalScreenshotCapture() = default;

std::optional<std::string> PortalScreenshotCapture::unavailableReason() {
    if (portal::reachable(QDBusConnection::sessionBus())) return std::nullopt;
    return std::string("the desktop portal (xdg-desktop-portal) is not on the session bus");
}

std::optional<CaptureTarget> PortalScreenshotCapture::activeWindow() {
    // The portal takes the screen, not a window: the window stands for the application in front,
    // never this one.
    const auto front = workspace_.frontmostApplication();
    if (!front || front->isThisApplication || front->pid == static_cast<int>(::getpid())) return std::nullopt;
    return CaptureTarget{0, front->pid};
}

Result<WindowImage> PortalScreenshotCapture::capture(const CaptureTarget&, int maxSide, int quality) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return Error{"no session bus"};
    auto request = std::make_shared<Request>();
    QString path;
    QString token;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            const bool stale =
                it->second->abandoned && now - it->second->abandonedAt > std::chrono::milliseconds(kQuestionMs);
            if (!stale && it->second->abandoned)
                return Error{"the desktop portal is still asking whether Murmurly may take screenshots"};
            it = stale ? pending_.erase(it) : std::next(it);
        }
        token = QStringLiteral("murmurly%1").arg(++next_);
        path = portal::requestPath(bus, token);
        pending_[path] = request;
    }
    QDBusPendingCall pending = bus.asyncCall(screenshotCall(token), kTimeoutMs);
    pending.waitForFinished();
    const QDBusPendingReply<QDBusObjectPath> reply = pending;
    std::unique_lock lock(mutex_);
    if (reply.isError()) {
        pending_.erase(path);
        return Error{"the desktop portal refused the screenshot: " + reply.error().message().toStdString()};
    }
    // An older portal picks the path itself.
    if (const QString given = reply.value().path(); given != path) {
        pending_.erase(path);
        path = given;
        pending_[path] = request;
    }
    if (!request->answered.wait_until(lock, deadline, [&] { return request->done; })) {
        // The user may be answering the portal's question: the answer is kept, its file removed.
        request->abandoned = true;
        request->abandonedAt = std::chrono::steady_clock::now();
        return Error{"the desktop portal did not answer in time (it may be asking whether Murmurly may take "
                     "screenshots)"};
    }
    pending_.erase(path);
    lock.unlock();
    if (request->response == kCancelledByUser) return Error{"the screenshot was declined"};
    if (request->response != kAnswered)
        return Error{"the desktop portal refused the screenshot (screenshots are not allowed for Murmurly)"};
    const QUrl url(request->uri);
    if (!url.isLocalFile()) return Error{"the desktop portal's screenshot is not a local file"};
    QImage image(url.toLocalFile());
    removeSaved(request->uri);
    if (image.isNull()) return Error{"the desktop portal's screenshot is not an image this app reads"};
    return windowImageFrom(std::move(image), maxSide, quality);
}

void PortalScreenshotCapture::askPermission() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage lookup = QDBusMessage::createMethodCall(kStoreService, kStorePath, kStoreInterface, "GetPermission");
    lookup << QString(kStoreTable) << QString(kStoreId) << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(lookup), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        // The store has no entry until the user answers; anything but yes or no is asked again.
        const QString answer = reply.isValid() && !reply.value().isEmpty() ? reply.value().first() : QString();
        if (answer == "yes" || answer == "no") return;
        askPortal();
    });
}

void PortalScreenshotCapture::askPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Nobody waits for this picture: the portal keeps the answer, and the file is removed as it comes.
    auto request = std::make_shared<Request>();
    request->abandoned = true;
    request->abandonedAt = std::chrono::steady_clock::now();
    QString path;
    QString token;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [open, waiting] : pending_)
            if (waiting->abandoned && request->abandonedAt - waiting->abandonedAt <= std::chrono::milliseconds(kQuestionMs))
                return;
        token = QStringLiteral("murmurly%1").arg(++next_);
        path = portal::requestPath(bus, token);
        pending_[path] = request;
    }
    log_("Screenshot: asking now whether Murmurly may take screenshots (the desktop portal asks once)");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(screenshotCall(token)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path, request](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        std::unique_lock lock(mutex_);
        if (reply.isError()) {
            pending_.erase(path);
            lock.unlock();
            log_("Screenshot: the desktop portal refused the screenshot: " + reply.error().message().toStdString());
            return;
        }
        // An older portal picks the path itself.
        if (const QString given = reply.value().path(); given != path) {
            pending_.erase(path);
            pending_[given] = request;
        }
    });
}

void PortalScreenshotCapture::onResponse(uint response, const QVariantMap& results, const QDBusMessage& message) {
    const QString uri = results.value("uri").toString();
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(message.path());
    if (it == pending_.end()) return;
    const auto request = it->second;
    if (request->abandoned) {
        pending_.erase(it);
        if (response == kAnswered) removeSaved(uri);
        return;
    }
    request->done = true;
    request->response = response;
    request->uri = uri;
    request->answered.notify_all();
}

}  // namespace murmurly::platform
