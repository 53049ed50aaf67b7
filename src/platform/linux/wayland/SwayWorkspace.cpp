#include "platform/linux/wayland/SwayWorkspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include "platform/linux/wayland/SwayIpc.h"

namespace murmurly::platform {

namespace {

constexpr int kConnectMs = 500;

// A node that can have the focus and is not a window (a workspace, an output).
bool isWindow(const QJsonObject& node) {
    const QString type = node.value("type").toString();
    return type == QLatin1String("con") || type == QLatin1String("floating_con");
}

}  // namespace

SwayWorkspace::SwayWorkspace(std::string socketPath) : socketPath_(std::move(socketPath)) {
    retry_ = std::make_unique<QTimer>();
    retry_->setSingleShot(true);
    QObject::connect(retry_.get(), &QTimer::timeout, [this] { subscribe(); });
    subscribe();
}

SwayWorkspace::~SwayWorkspace() {
    retry_.reset();
    if (events_) {
        events_->disconnect();
        events_->abort();
    }
}

std::optional<QJsonObject> SwayWorkspace::focusedNode(const QJsonObject& node) {
    if (node.value("focused").toBool()) return node;
    for (const char* list : {"nodes", "floating_nodes"}) {
        for (const auto& child : node.value(list).toArray()) {
            if (auto found = focusedNode(child.toObject())) return found;
        }
    }
    return std::nullopt;
}

void SwayWorkspace::subscribe() {
    if (socketPath_.empty()) return;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(QString::fromStdString(socketPath_));
    if (!socket->waitForConnected(kConnectMs)) {
        retry_->start(kRetryMs);
        return;
    }
    QObject::connect(socket.get(), &QLocalSocket::readyRead, [this] { readEvents(); });
    QObject::connect(socket.get(), &QLocalSocket::disconnected, [this] {
        QTimer::singleShot(0, [this] { lost(); });
    });
    socket->write(sway::frame(sway::kSubscribe, R"(["window","workspace"])"));
    socket->flush();
    buffer_.clear();
    events_ = std::move(socket);
}

void SwayWorkspace::lost() {
    if (events_) {
        events_->disconnect();
        events_.release()->deleteLater();
    }
    subscribed_ = false;
    known_ = false;
    retry_->start(kRetryMs);
}

void SwayWorkspace::readEvents() {
    if (!events_) return;
    buffer_ += events_->readAll();
    while (auto m = sway::takeMessage(buffer_)) {
        const QJsonObject body = QJsonDocument::fromJson(m->payload).object();
        if (m->type == sway::kSubscribe) {
            subscribed_ = body.value("success").toBool();
            continue;
        }
        const QString change = body.value("change").toString();
        if (m->type == sway::kWorkspaceEvent) {
            // Another workspace took the focus: a window event follows unless it is empty.
            if (change == QLatin1String("focus")) known_ = false;
            continue;
        }
        if (m->type != sway::kWindowEvent) continue;
        const QJsonObject container = body.value("container").toObject();
        const bool isFocused = focus_ && container.value("id") == focus_->value("id");
        if (change == QLatin1String("focus")) {
            focus_ = container;
            known_ = true;
        } else if (change == QLatin1String("close") && isFocused) {
            // The focus moves on, maybe to no window at all (sway then sends no window event).
            focus_.reset();
            known_ = false;
        } else if (isFocused && (change == QLatin1String("title") || change == QLatin1String("move") ||
                                 change == QLatin1String("floating") || change == QLatin1String("fullscreen_mode"))) {
            focus_ = container;
        }
    }
}

std::optional<QJsonObject> SwayWorkspace::focusedWindow() {
    // Events already here come first: they are older than any answer asked for now.
    if (events_) readEvents();
    if (subscribed_ && known_) return focus_;
    const auto tree = sway::request(socketPath_, sway::kGetTree);
    if (!tree) return std::nullopt;
    auto node = focusedNode(tree->object());
    focus_ = node && isWindow(*node) ? node : std::nullopt;
    // Events from here on keep the answer current.
    known_ = subscribed_;
    return focus_;
}

std::optional<RunningApplication> SwayWorkspace::frontmostApplication() {
    const auto node = focusedWindow();
    if (!node || !node->contains("pid")) return std::nullopt;
    RunningApplication app;
    app.pid = node->value("pid").toInt();
    if (app.pid <= 0) return std::nullopt;
    // Native clients have an app id; X11 clients under XWayland a window class.
    app.appId = node->value("app_id").toString().toStdString();
    if (app.appId.empty()) app.appId = node->value("window_properties").toObject().value("class").toString().toStdString();
    app.name = node->value("name").toString().toStdString();
    if (app.name.empty()) app.name = app.appId;
    app.isThisApplication = app.pid == static_cast<int>(::getpid());
    return app;
}

bool SwayWorkspace::openURL(const std::string& url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

bool SwayWorkspace::openFile(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath()));
}

}  // namespace murmurly::platform
