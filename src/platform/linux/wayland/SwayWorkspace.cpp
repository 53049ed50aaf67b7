#include "platform/linux/wayland/SwayWorkspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <unistd.h>

#include "platform/linux/wayland/SwayIpc.h"

namespace murmurly::platform {

namespace {

std::optional<QJsonObject> focusedNode(const QJsonObject& node) {
    if (node.value("focused").toBool()) return node;
    for (const char* list : {"nodes", "floating_nodes"}) {
        for (const auto& child : node.value(list).toArray()) {
            if (auto found = focusedNode(child.toObject())) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<RunningApplication> SwayWorkspace::frontmostApplication() {
    const auto tree = sway::request(socketPath_, sway::kGetTree);
    if (!tree) return std::nullopt;
    const auto node = focusedNode(tree->object());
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
