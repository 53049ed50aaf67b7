#include "platform/linux/wayland/PlasmaWorkspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>
#include <wayland-client.h>

#include "plasma-window-management-client-protocol.h"
#include "platform/linux/wayland/WaylandClient.h"

namespace murmurly::platform {

namespace {

// Version 16 is KWin 5.27's; every event up to it has a listener below.
constexpr std::uint32_t kVersion = 16;

PlasmaWorkspace* self(void* data) { return static_cast<PlasmaWorkspace*>(data); }

// --- a window's events ---
void titleChanged(void* data, org_kde_plasma_window* w, const char* title) {
    self(data)->changed(w, [&](PlasmaWorkspace::Window& window) { window.title = title ? title : ""; });
}
void appIdChanged(void* data, org_kde_plasma_window* w, const char* appId) {
    self(data)->changed(w, [&](PlasmaWorkspace::Window& window) { window.appId = appId ? appId : ""; });
}
void stateChanged(void* data, org_kde_plasma_window* w, std::uint32_t flags) {
    self(data)->changed(w, [&](PlasmaWorkspace::Window& window) {
        window.active = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
    });
}
void pidChanged(void* data, org_kde_plasma_window* w, std::uint32_t pid) {
    self(data)->changed(w, [&](PlasmaWorkspace::Window& window) { window.pid = static_cast<int>(pid); });
}
void unmapped(void* data, org_kde_plasma_window* w) { self(data)->removed(w); }
void ignoreInt(void*, org_kde_plasma_window*, std::int32_t) {}
void ignoreString(void*, org_kde_plasma_window*, const char*) {}
void ignoreNothing(void*, org_kde_plasma_window*) {}
void ignoreParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void ignoreGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
void ignoreMenu(void*, org_kde_plasma_window*, const char*, const char*) {}

const org_kde_plasma_window_listener kWindowListener = {
    titleChanged,  appIdChanged,   stateChanged, ignoreInt,    ignoreString, unmapped,
    ignoreNothing, ignoreParent,   ignoreGeometry, ignoreNothing, pidChanged, ignoreString,
    ignoreString,  ignoreMenu,     ignoreString, ignoreString, ignoreString,
};

// --- the manager's events ---
void showDesktopChanged(void*, org_kde_plasma_window_management*, std::uint32_t) {}
void windowAdded(void* data, org_kde_plasma_window_management* manager, std::uint32_t id) {
    self(data)->added(org_kde_plasma_window_management_get_window(manager, id));
}
void stackingOrderChanged(void*, org_kde_plasma_window_management*, wl_array*) {}
void stackingOrderUuidChanged(void*, org_kde_plasma_window_management*, const char*) {}
void windowWithUuid(void* data, org_kde_plasma_window_management* manager, std::uint32_t, const char* uuid) {
    self(data)->added(org_kde_plasma_window_management_get_window_by_uuid(manager, uuid), uuid);
}

const org_kde_plasma_window_management_listener kManagerListener = {
    showDesktopChanged, windowAdded, stackingOrderChanged, stackingOrderUuidChanged, windowWithUuid};

}  // namespace

PlasmaWorkspace::PlasmaWorkspace(WaylandClient& client) : client_(client) {
    manager_ = static_cast<org_kde_plasma_window_management*>(
        client_.bind(org_kde_plasma_window_management_interface, kVersion));
    if (!manager_) return;
    org_kde_plasma_window_management_add_listener(manager_, &kManagerListener, this);
    // The windows that are there already, then their states.
    client_.roundtrip();
    client_.roundtrip();
}

PlasmaWorkspace::~PlasmaWorkspace() {
    for (auto& [handle, window] : windows_) org_kde_plasma_window_destroy(handle);
    windows_.clear();
    if (manager_) org_kde_plasma_window_management_destroy(manager_);
    client_.flush();
}

void PlasmaWorkspace::added(org_kde_plasma_window* handle, const char* uuid) {
    if (!handle) return;
    org_kde_plasma_window_add_listener(handle, &kWindowListener, this);
    Window& window = windows_[handle];
    window.id = nextId_++;
    window.uuid = uuid ? uuid : "";
}

void PlasmaWorkspace::changed(org_kde_plasma_window* handle, const std::function<void(Window&)>& change) {
    const auto it = windows_.find(handle);
    if (it != windows_.end()) change(it->second);
}

void PlasmaWorkspace::removed(org_kde_plasma_window* handle) {
    if (windows_.erase(handle)) org_kde_plasma_window_destroy(handle);
}

std::optional<PlasmaWorkspace::Window> PlasmaWorkspace::activeWindow() {
    // Events already here come first: they are older than the question.
    client_.dispatchPending();
    for (const auto& [handle, window] : windows_) {
        if (window.active) return window;
    }
    return std::nullopt;
}

std::optional<RunningApplication> PlasmaWorkspace::frontmostApplication() {
    const auto window = activeWindow();
    if (!window || window->pid <= 0) return std::nullopt;
    RunningApplication app;
    app.pid = window->pid;
    app.appId = window->appId;
    app.name = window->title.empty() ? window->appId : window->title;
    app.isThisApplication = app.pid == static_cast<int>(::getpid());
    return app;
}

bool PlasmaWorkspace::openURL(const std::string& url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

bool PlasmaWorkspace::openFile(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath()));
}

}  // namespace murmurly::platform
