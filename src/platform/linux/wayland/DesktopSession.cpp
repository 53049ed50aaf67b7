#include "platform/linux/wayland/DesktopSession.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace murmurly::platform {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string value(const std::function<const char*(const char*)>& env, const char* name) {
    const char* v = env(name);
    return v ? std::string(v) : std::string();
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "KDE", "sway").
DesktopSession::Family familyOf(const std::string& desktops) {
    std::istringstream in(lower(desktops));
    std::string name;
    while (std::getline(in, name, ':')) {
        if (name == "sway" || name == "wlroots" || name == "hyprland" || name == "river" || name == "wayfire" ||
            name == "labwc" || name == "niri")
            return DesktopSession::Family::wlroots;
        if (name == "kde") return DesktopSession::Family::kde;
        if (name == "gnome" || name == "gnome-classic") return DesktopSession::Family::gnome;
    }
    return DesktopSession::Family::other;
}

}  // namespace

DesktopSession detectDesktopSession(const std::function<const char*(const char*)>& env) {
    DesktopSession s;
    const std::string type = lower(value(env, "XDG_SESSION_TYPE"));
    const std::string waylandDisplay = value(env, "WAYLAND_DISPLAY");
    s.desktopName = value(env, "XDG_CURRENT_DESKTOP");
    s.swaySocket = value(env, "SWAYSOCK");
    // A session that says it is X11 stays X11 even with a nested compositor's socket around; one
    // that says nothing (a test, a login manager that does not set it) is Wayland when a Wayland
    // socket is named.
    bool wayland = false;
    if (type == "wayland") wayland = true;
    else if (type != "x11") wayland = !waylandDisplay.empty();
    if (!wayland) return s;
    s.kind = DesktopSession::Kind::wayland;
    s.family = s.swaySocket.empty() ? familyOf(s.desktopName) : DesktopSession::Family::wlroots;
    return s;
}

std::string DesktopSession::describe() const {
    if (kind == Kind::x11) return "X11";
    switch (family) {
        case Family::wlroots: return swaySocket.empty() ? "Wayland (wlroots)" : "Wayland (sway)";
        case Family::kde: return "Wayland (KDE)";
        case Family::gnome: return "Wayland (GNOME)";
        case Family::none:
        case Family::other: break;
    }
    return "Wayland";
}

}  // namespace murmurly::platform
