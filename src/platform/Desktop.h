#pragma once
// Every desktop service the app uses, built together by one platform (the Linux one today):
// whoever composes the app asks for the desktop once and hands its parts to the objects that
// need them.

#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/BackspaceTap.h"
#include "platform/AudioInput.h"
#include "platform/Clipboard.h"
#include "platform/Defaults.h"
#include "platform/HttpClient.h"
#include "platform/Indicators.h"
#include "platform/KeyEvents.h"
#include "platform/KeyMonitor.h"
#include "platform/LoginItems.h"
#include "platform/Sounds.h"
#include "platform/SpellChecker.h"
#include "platform/SystemPower.h"
#include "platform/WindowCapture.h"
#include "platform/WebSocket.h"
#include "platform/Workspace.h"

namespace murmurly::platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual Sounds& sounds() = 0;
    virtual Workspace& workspace() = 0;
    virtual Alerts& alerts() = 0;
    virtual Accessibility& accessibility() = 0;
    virtual Clipboard& clipboard() = 0;
    virtual KeystrokePoster& keystrokes() = 0;
    virtual GlobalInputMonitor& inputMonitor() = 0;
    virtual KeyMonitor& keyMonitor() = 0;
    virtual SystemPower& power() = 0;
    virtual AudioSystem& audio() = 0;
    virtual HttpClient& http() = 0;
    virtual WebSocketClient& sockets() = 0;
    virtual SpellChecker& spellChecker() = 0;
    virtual StatusMenu& statusMenu() = 0;
    virtual LoginItems& loginItems() = 0;
    // Opens the desktop's accessibility settings; false when there is no program for it.
    virtual bool openAccessibilitySettings() = 0;
    // Backspace taken from the focused application while a live preview is edited; none on a
    // desktop that cannot take it.
    virtual BackspaceTaps* backspaceTaps() { return nullptr; }
    // The picture of the active window for Polish when this desktop has its own way to take it
    // (a Wayland compositor's); none: the X11 one.
    virtual WindowCapture* windowCapture() { return nullptr; }
};

}  // namespace murmurly::platform
