#pragma once
// Which kind of desktop session the app runs in, read from the session's environment: X11 (the
// X11 backends), or Wayland with the family of its compositor, which decides how the dictation
// key can be seen. What the compositor itself offers (the protocols for typing and the
// clipboard) is asked of it when the backends are made.

#include <functional>
#include <string>

namespace murmurly::platform {

struct DesktopSession {
    enum class Kind { x11, wayland };
    enum class Family { none, wlroots, kde, gnome, other };
    Kind kind = Kind::x11;
    Family family = Family::none;
    std::string swaySocket;  // SWAYSOCK, when sway's IPC is there
    std::string desktopName;  // XDG_CURRENT_DESKTOP as given

    bool isWayland() const { return kind == Kind::wayland; }
    // "X11", "Wayland (sway)", "Wayland (wlroots)", "Wayland (KDE)", "Wayland (GNOME)", "Wayland".
    std::string describe() const;
};

// `env` answers a variable's value, or nullptr when it is not set.
DesktopSession detectDesktopSession(const std::function<const char*(const char*)>& env);

}  // namespace murmurly::platform
