#pragma once
// The workspace on KDE Plasma: the active window (its process and app id) as KWin reports it
// through its window management protocol (org_kde_plasma_window_management), the one a task
// manager uses, since a Wayland client cannot ask who is in front; links and files open through
// Qt as on X11. The windows are followed from their events on the app's Wayland connection, so a
// frontmost query reads what KWin last said. A real install is granted the protocol through the
// X-KDE-Wayland-Interfaces line of Murmurly's desktop entry.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Workspace.h"

struct org_kde_plasma_window;
struct org_kde_plasma_window_management;

namespace murmurly::platform {

class WaylandClient;

class PlasmaWorkspace : public Workspace {
public:
    // What KWin told of one window.
    struct Window {
        std::uint32_t id = 0;  // the window's handle for this connection
        std::string uuid;      // KWin's own id of the window (empty from a KWin before 5.20)
        std::string title;
        std::string appId;
        int pid = 0;
        bool active = false;
    };

    // Binds the protocol at once (main thread); `available()` says whether KWin offered it.
    explicit PlasmaWorkspace(WaylandClient& client);
    ~PlasmaWorkspace() override;
    PlasmaWorkspace(const PlasmaWorkspace&) = delete;
    PlasmaWorkspace& operator=(const PlasmaWorkspace&) = delete;

    bool available() const { return manager_ != nullptr; }

    std::optional<RunningApplication> frontmostApplication() override;
    bool openURL(const std::string& url) override;
    bool openFile(const std::string& path) override;

    // The active window as KWin last described it; none when no window is active. Main thread.
    std::optional<Window> activeWindow();

    // The manager's and the windows' listeners.
    void added(org_kde_plasma_window* handle, const char* uuid = nullptr);
    void changed(org_kde_plasma_window* handle, const std::function<void(Window&)>& change);
    void removed(org_kde_plasma_window* handle);

private:
    WaylandClient& client_;
    org_kde_plasma_window_management* manager_ = nullptr;
    std::map<org_kde_plasma_window*, Window> windows_;
    std::uint32_t nextId_ = 1;
};

}  // namespace murmurly::platform
