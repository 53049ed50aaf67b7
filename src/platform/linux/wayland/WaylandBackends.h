#pragma once
// The backends of a Wayland session, chosen from the compositor family and from what the
// compositor offers: each one missing here is told to the user (log and HUD) with what to do,
// and the app runs on without it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/Clipboard.h"
#include "platform/KeyEvents.h"
#include "platform/KeyMonitor.h"
#include "platform/WindowCapture.h"
#include "platform/Workspace.h"
#include "platform/linux/wayland/DesktopSession.h"

namespace murmurly::platform {

class MutterRemoteDesktop;
class WaylandClient;

struct WaylandBackends {
    WaylandBackends();
    ~WaylandBackends();
    WaylandBackends(const WaylandBackends&) = delete;
    WaylandBackends& operator=(const WaylandBackends&) = delete;

    DesktopSession session;
    std::unique_ptr<WaylandClient> client;
    std::unique_ptr<MutterRemoteDesktop> remoteDesktop;  // GNOME: keys and clipboard go through it
    // Each is set: a Wayland backend, or a stand-in that says it cannot work here.
    std::unique_ptr<KeyMonitor> keyMonitor;
    std::unique_ptr<Clipboard> clipboard;  // null: Qt's clipboard
    std::unique_ptr<KeystrokePoster> keystrokes;
    std::unique_ptr<GlobalInputMonitor> inputMonitor;
    std::unique_ptr<Workspace> workspace;  // null: the X11 one (through XWayland)
    std::unique_ptr<WindowCapture> windowCapture;  // null: the X11 one (which says why it cannot)
    // For the launch log: "key: …, typing: …, clipboard: …, window: …".
    std::string description;
    // Log lines about what is missing, and the one HUD message that sums them up ("" if none).
    std::vector<std::string> problems;
    std::string userMessage;
};

std::unique_ptr<WaylandBackends> makeWaylandBackends(const DesktopSession& session, LogFn log,
                                                     std::function<void(const std::string&)> tellUser);

}  // namespace murmurly::platform
