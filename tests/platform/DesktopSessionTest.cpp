// Which session the factory sees, from the session's variables; and the sway binding the key
// monitor follows, read from sway's configuration text.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/linux/wayland/DesktopSession.h"
#include "platform/linux/wayland/SwayKeyMonitor.h"

namespace murmurly::platform {
namespace {

using Env = std::map<std::string, std::string>;

DesktopSession detect(const Env& env) {
    return detectDesktopSession([&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

TEST(DesktopSessionTest, TheSessionVariablesChooseTheFamily) {
    struct Case {
        Env env;
        std::string expected;
    };
    const Case cases[] = {
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, "X11"},
        // A nested compositor's socket does not make an X11 session a Wayland one.
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}}, "X11"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "sway"}, {"SWAYSOCK", "/run/s.sock"}},
         "Wayland (sway)"},
        // No session type, but a Wayland socket and sway's IPC (a test, a bare login).
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/s.sock"}}, "Wayland (sway)"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}}, "Wayland (wlroots)"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, "Wayland (KDE)"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, "Wayland (GNOME)"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "Weston"}}, "Wayland"},
        {{{"XDG_SESSION_TYPE", "tty"}}, "X11"},
        {{}, "X11"},
    };
    for (const auto& c : cases) {
        std::string vars;
        for (const auto& [k, v] : c.env) vars += k + "=" + v + " ";
        EXPECT_EQ(detect(c.env).describe(), c.expected) << vars;
    }
    EXPECT_EQ(detect({{"WAYLAND_DISPLAY", "w"}, {"SWAYSOCK", "/s"}}).swaySocket, "/s");
}

TEST(DesktopSessionTest, TheBoundKeyIsReadFromTheBindsymLineOfThePressCommand) {
    EXPECT_EQ(SwayKeyMonitor::boundKey("set $mod Mod4\n"
                                       "bindsym $mod+Return exec foot\n"
                                       "  bindsym --no-repeat --to-code Pause nop murmurly-press\n"
                                       "bindsym --release Pause nop murmurly-release\n"),
              "Pause");
    EXPECT_EQ(SwayKeyMonitor::boundKey("bindsym --release Pause nop murmurly-release\n"), "");
    EXPECT_EQ(SwayKeyMonitor::boundKey("# bindsym Pause nop murmurly-press\n"), "");
    EXPECT_EQ(SwayKeyMonitor::boundKey(""), "");
}

}  // namespace
}  // namespace murmurly::platform
