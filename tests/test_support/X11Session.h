#pragma once
// The programs an X11 desktop test starts (the app under test, the test applications) belong to
// the test's own X server even when the tests run from inside a Wayland session: an inherited
// XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY would make the app choose its Wayland backends
// (and GTK draw on the user's compositor), and they would never see the test's keys and windows.

#include <QProcessEnvironment>

namespace murmurly::test {

inline void useX11Session(QProcessEnvironment& env) {
    env.insert("XDG_SESSION_TYPE", "x11");
    for (const char* name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK"}) env.remove(name);
    env.insert("GDK_BACKEND", "x11");
    if (env.value("QT_QPA_PLATFORM") == "wayland") env.insert("QT_QPA_PLATFORM", "xcb");
}

}  // namespace murmurly::test
