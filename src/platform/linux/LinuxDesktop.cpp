#include "platform/linux/LinuxDesktop.h"

#include <QProcess>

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

namespace murmurly::platform {

namespace {

class LinuxDesktop : public Desktop {
public:
    explicit LinuxDesktop(const LinuxDesktopOptions& o)
        : sounds_(o.log), accessibility_(o.log, o.tellUser), keyMonitor_(o.hotkey, o.log), power_(o.log),
          spellChecker_(o.log), poster_(o.log), inputMonitor_(o.log), log_(o.log) {}

    Sounds& sounds() override { return sounds_; }
    Workspace& workspace() override { return workspace_; }
    Alerts& alerts() override { return alerts_; }
    Accessibility& accessibility() override { return accessibility_; }
    Clipboard& clipboard() override { return clipboard_; }
    KeystrokePoster& keystrokes() override { return poster_; }
    GlobalInputMonitor& inputMonitor() override { return inputMonitor_; }
    KeyMonitor& keyMonitor() override { return keyMonitor_; }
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
};

}  // namespace

std::unique_ptr<Desktop> makeLinuxDesktop(LinuxDesktopOptions options) {
    return std::make_unique<LinuxDesktop>(options);
}

}  // namespace murmurly::platform
