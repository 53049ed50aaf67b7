#pragma once
// The Linux desktop: X11 (keys, workspace, keystrokes, the user's input), AT-SPI, PulseAudio,
// libcanberra, Enchant, logind and Qt (clipboard, tray, alerts, network), built together.

#include <functional>
#include <memory>
#include <string>

#include "base/Log.h"
#include "platform/Desktop.h"

namespace murmurly::platform {

struct LinuxDesktopOptions {
    LogFn log;
    // A message the user must see (accessibility that cannot be switched on by itself).
    std::function<void(const std::string&)> tellUser;
    std::string hotkey = "Control_R";
};

// Needs a QApplication.
std::unique_ptr<Desktop> makeLinuxDesktop(LinuxDesktopOptions options);

}  // namespace murmurly::platform
