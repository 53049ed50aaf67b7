#include "platform/linux/wayland/AtspiWorkspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <atspi/atspi.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>

namespace murmurly::platform {

namespace {

// Each object here is owned: released when it goes out of scope.
struct Ref {
    AtspiAccessible* p = nullptr;
    explicit Ref(AtspiAccessible* a) : p(a) {}
    ~Ref() {
        if (p) g_object_unref(p);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

bool isActive(AtspiAccessible* accessible) {
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (!states) return false;
    const bool active = atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
    g_object_unref(states);
    return active;
}

// The program's name, which stands in for an app id ("gedit").
std::string commandOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

AtspiWorkspace::AtspiWorkspace() { initialised_ = atspi_init() <= 1; }  // 1: already initialised

std::optional<RunningApplication> AtspiWorkspace::frontmostApplication() {
    if (!initialised_) return std::nullopt;
    Ref desktop(atspi_get_desktop(0));
    if (!desktop.p) return std::nullopt;
    const int self = static_cast<int>(::getpid());
    // The newest application first: one that quit a moment ago may still be listed, its window
    // still shown active.
    const gint apps = atspi_accessible_get_child_count(desktop.p, nullptr);
    for (gint i = apps - 1; i >= 0; --i) {
        Ref app(atspi_accessible_get_child_at_index(desktop.p, i, nullptr));
        if (!app.p) continue;
        GError* error = nullptr;
        const int pid = static_cast<int>(atspi_accessible_get_process_id(app.p, &error));
        if (error) {
            g_error_free(error);
            continue;
        }
        // Our own adaptor would answer only after the time-out: it is on this thread.
        if (pid <= 0 || pid == self) continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH) continue;
        const gint windows = atspi_accessible_get_child_count(app.p, nullptr);
        for (gint w = 0; w < windows; ++w) {
            Ref window(atspi_accessible_get_child_at_index(app.p, w, nullptr));
            if (!window.p || !isActive(window.p)) continue;
            RunningApplication front;
            front.pid = pid;
            front.appId = commandOf(pid);
            if (gchar* name = atspi_accessible_get_name(app.p, nullptr)) {
                front.name = name;
                g_free(name);
            }
            if (front.name.empty()) front.name = front.appId;
            return front;
        }
    }
    return std::nullopt;
}

bool AtspiWorkspace::openURL(const std::string& url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

bool AtspiWorkspace::openFile(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath()));
}

}  // namespace murmurly::platform
