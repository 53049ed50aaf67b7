#include "platform/linux/LinuxDesktop.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdlib>
#include <vector>

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/CanberraSounds.h"
#include "platform/linux/EnchantSpellChecker.h"
#include "platform/linux/LogindPower.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/QtAlerts.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtHttpClient.h"
#include "platform/linux/QtWebSocketClient.h"
#include "platform/linux/TrayStatusMenu.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/X11BackspaceTap.h"
#include "platform/linux/XInputMonitor.h"
#include "platform/linux/XTestKeystrokePoster.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/linux/wayland/WaylandBackends.h"

namespace murmurly::platform {

namespace {

class LinuxDesktop : public Desktop {
public:
    // `wayland`: the backends of a Wayland session, which replace the X11 ones.
    LinuxDesktop(const LinuxDesktopOptions& o, std::unique_ptr<WaylandBackends> wayland)
        : sounds_(o.log), accessibility_(o.log, o.tellUser), keyMonitor_(o.hotkey, o.log), power_(o.log),
          spellChecker_(o.log), poster_(o.log), inputMonitor_(o.log), log_(o.log), wayland_(std::move(wayland)) {}

    Sounds& sounds() override { return sounds_; }
    Workspace& workspace() override { return wayland_ && wayland_->workspace ? *wayland_->workspace : workspace_; }
    Alerts& alerts() override { return alerts_; }
    Accessibility& accessibility() override { return accessibility_; }
    Clipboard& clipboard() override { return wayland_ && wayland_->clipboard ? *wayland_->clipboard : clipboard_; }
    KeystrokePoster& keystrokes() override { return wayland_ ? *wayland_->keystrokes : poster_; }
    GlobalInputMonitor& inputMonitor() override { return wayland_ ? *wayland_->inputMonitor : inputMonitor_; }
    KeyMonitor& keyMonitor() override { return wayland_ ? *wayland_->keyMonitor : keyMonitor_; }
    WindowCapture* windowCapture() override { return wayland_ ? wayland_->windowCapture.get() : nullptr; }
    SystemPower& power() override { return power_; }
    AudioSystem& audio() override { return audio_; }
    HttpClient& http() override { return http_; }
    WebSocketClient& sockets() override { return sockets_; }
    SpellChecker& spellChecker() override { return spellChecker_; }
    StatusMenu& statusMenu() override { return tray_; }
    LoginItems& loginItems() override { return autostart_; }
    BackspaceTaps* backspaceTaps() override { return &backspaceTaps_; }
    bool openAccessibilitySettings() override {
        return QProcess::startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")});
    }

private:
    CanberraSounds sounds_;
    X11Workspace workspace_;
    QtAlerts alerts_;
    AtspiAccessibility accessibility_;
    QtClipboard clipboard_;
    X11KeyMonitor keyMonitor_;
    LogindPower power_;
    PulseAudioSystem audio_;
    QtHttpClient http_;
    QtWebSocketClient sockets_;
    EnchantSpellChecker spellChecker_;
    TrayStatusMenu tray_;
    XdgAutostart autostart_;
    XTestKeystrokePoster poster_;
    XInputMonitor inputMonitor_;
    X11BackspaceTaps backspaceTaps_;
    LogFn log_;
    std::unique_ptr<WaylandBackends> wayland_;
};

}  // namespace

std::unique_ptr<Desktop> makeLinuxDesktop(LinuxDesktopOptions options) {
    const DesktopSession session = detectDesktopSession([](const char* name) { return std::getenv(name); });
    std::unique_ptr<WaylandBackends> wayland;
    std::vector<std::string> lines;
    std::string message;
    if (session.isWayland()) {
        wayland = makeWaylandBackends(session, options.log, options.tellUser);
        lines.push_back("Desktop: " + session.describe() + " session \xE2\x80\x94 " + wayland->description);
        lines.insert(lines.end(), wayland->problems.begin(), wayland->problems.end());
        message = wayland->userMessage;
    } else {
        lines.push_back("Desktop: X11 session \xE2\x80\x94 key: XInput2, typing: XTest, clipboard: Qt, window: X11, "
                        "fields: AT-SPI");
    }
    // The log is not open yet while the desktop is made: the lines go out once the loop runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [log = options.log, tell = options.tellUser, lines, message] {
            for (const auto& line : lines) {
                if (log) log(line);
            }
            if (!message.empty() && tell) tell(message);
        },
        Qt::QueuedConnection);
    return std::make_unique<LinuxDesktop>(options, std::move(wayland));
}

}  // namespace murmurly::platform
