#include "platform/linux/wayland/WaylandBackends.h"

#include <QCoreApplication>

#include <optional>

#include "platform/linux/wayland/AtspiWorkspace.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "platform/linux/wayland/EvdevKeyMonitor.h"
#include "platform/linux/wayland/FakeInputPoster.h"
#include "platform/linux/wayland/KWinWindowCapture.h"
#include "platform/linux/wayland/MutterRemoteDesktop.h"
#include "platform/linux/wayland/PlasmaWorkspace.h"
#include "platform/linux/wayland/PortalScreenshotCapture.h"
#include "platform/linux/wayland/PortalKeyMonitor.h"
#include "platform/linux/wayland/PostedReturns.h"
#include "platform/linux/wayland/RemoteDesktopClipboard.h"
#include "platform/linux/wayland/RemoteDesktopKeystrokePoster.h"
#include "platform/linux/wayland/SwayKeyMonitor.h"
#include "platform/linux/wayland/SwayWindowCapture.h"
#include "platform/linux/wayland/SwayWorkspace.h"
#include "platform/linux/wayland/VirtualKeyboardPoster.h"
#include "platform/linux/wayland/WaylandClient.h"

namespace murmurly::platform {

namespace {

// No global key on this desktop: `murmurly toggle` from a custom shortcut stands in.
class NoKeyMonitor : public KeyMonitor {
public:
    bool start(Handler) override { return false; }
    void stop() override {}
    bool isDictationKeyDown() override { return false; }
    std::string dictationKeyName() const override { return "your \"murmurly toggle\" shortcut"; }
    void setKeyName(const std::string&) override {}
};

// Nothing to type with: the paste reports that its key events are unavailable, and the
// transcript stays on the clipboard.
class NoKeystrokes : public KeystrokePoster {
public:
    bool canCreateEvents() override { return false; }
    bool post(const KeyboardEvent&) override { return false; }
};

// A Wayland client sees no one else's input. The edits that watch for the user's typing go on
// without it; the readback still catches a field that changed under them.
class NoInputHandle : public InputMonitorHandle {};
class BlindInputMonitor : public GlobalInputMonitor {
public:
    std::unique_ptr<InputMonitorHandle> addGlobalMonitor(std::uint64_t, Handler) override {
        return std::make_unique<NoInputHandle>();
    }
};

// The keyboards the dictation key can be read from, on compositors without a better way (none:
// this one has one).
std::optional<EvdevKeyboards::Scan> evdevKeyboards(const DesktopSession& session) {
    if (session.family != DesktopSession::Family::gnome && session.family != DesktopSession::Family::other)
        return std::nullopt;
    return EvdevKeyboards::scan(EvdevKeyMonitor::kInputFolder, &EvdevKeyboards::probeWithLibevdev);
}

}  // namespace

WaylandBackends::WaylandBackends() = default;
WaylandBackends::~WaylandBackends() {
    // The backends speak through the connection: they go first.
    keyMonitor.reset();
    windowCapture.reset();  // it follows the workspace's focus
    clipboard.reset();
    keystrokes.reset();
    inputMonitor.reset();
    remoteDesktop.reset();  // after the keys and the clipboard that go through it
    workspace.reset();
    client.reset();
}

std::unique_ptr<WaylandBackends> makeWaylandBackends(const DesktopSession& session, LogFn log,
                                                     std::function<void(const std::string&)> tellUser) {
    auto b = std::make_unique<WaylandBackends>();
    b->session = session;
    b->client = std::make_unique<WaylandClient>(log);
    WaylandClient& client = *b->client;
    std::vector<std::string> keyParts;
    // The Returns the app types, told apart from the user's in sway's Return binding.
    auto ownReturns = std::make_shared<PostedReturns>();
    std::vector<std::string> todo;
    // GNOME: keys and the clipboard through a mutter remote desktop session (opened at the first
    // dictation, without a prompt).
    if (session.family == DesktopSession::Family::gnome ||
        (session.family == DesktopSession::Family::other && !client.virtualKeyboardManager())) {
        auto remote = std::make_unique<MutterRemoteDesktop>(log);
        if (remote->offered()) b->remoteDesktop = std::move(remote);
    }

    // The dictation key.
    std::string key;
    if (!session.swaySocket.empty()) {
        b->keyMonitor = std::make_unique<SwayKeyMonitor>(session.swaySocket, log, tellUser, ownReturns);
        key = "sway IPC bindings";
    } else if (session.family == DesktopSession::Family::kde && PortalKeyMonitor::portalOnBus()) {
        b->keyMonitor = std::make_unique<PortalKeyMonitor>(log, tellUser);
        key = "global shortcuts portal";
    } else if (const auto keyboards = evdevKeyboards(session); keyboards && !keyboards->keyboards.empty()) {
        // No compositor way to see a key's release: the keyboards themselves (the input group).
        b->keyMonitor = std::make_unique<EvdevKeyMonitor>(EvdevKeyMonitor::defaultKeyName, log);
        key = "evdev (/dev/input)";
    } else {
        b->keyMonitor = std::make_unique<NoKeyMonitor>();
        key = "none";
        const std::string where = session.family == DesktopSession::Family::kde     ? "KDE without its desktop portal (xdg-desktop-portal-kde)"
                                  : session.family == DesktopSession::Family::gnome ? "GNOME"
                                                                                    : "this compositor";
        if (keyboards)
            b->problems.push_back(EvdevKeyMonitor::problemWith(*keyboards));
        else
            b->problems.push_back("Hotkey: no hold-to-talk key on " + where +
                                  " yet; bind a custom shortcut to \"murmurly toggle\" (tap to start, tap to stop)");
        todo.push_back(keyboards && keyboards->denied
                           ? "join the input group (sudo usermod -aG input $USER) to hold a key, or bind a shortcut "
                             "to \"murmurly toggle\""
                           : "bind a shortcut to \"murmurly toggle\"");
    }

    // Typing and the paste chord.
    std::string typing;
    if (b->remoteDesktop) {
        b->keystrokes = std::make_unique<RemoteDesktopKeystrokePoster>(
            *b->remoteDesktop, RemoteDesktopKeystrokePoster::layoutKeysyms(), log);
        typing = "GNOME remote desktop (org.gnome.Mutter.RemoteDesktop; the layout's characters, others pasted)";
    } else if (client.connected() && client.virtualKeyboardManager()) {
        b->keystrokes = std::make_unique<VirtualKeyboardPoster>(client, log, ownReturns);
        typing = "virtual keyboard (zwp_virtual_keyboard_v1)";
    } else if (client.offers("org_kde_kwin_fake_input")) {
        // ASCII only: other characters are pasted.
        b->keystrokes = std::make_unique<FakeInputPoster>(client, log);
        typing = "KWin fake input (org_kde_kwin_fake_input)";
    } else {
        b->keystrokes = std::make_unique<NoKeystrokes>();
        typing = "none";
        b->problems.push_back(client.connected()
                                  ? "Typing: the compositor offers no virtual keyboard (zwp_virtual_keyboard_v1); "
                                    "transcripts stay on the clipboard: paste them with Ctrl+V"
                                  : "Typing: no connection to the Wayland compositor; transcripts stay on the "
                                    "clipboard: paste them with Ctrl+V");
        todo.push_back("paste with Ctrl+V");
    }

    // The clipboard.
    std::string clipboard;
    auto dataControl = std::make_unique<DataControlClipboard>(client, log);
    if (b->remoteDesktop && !dataControl->available()) {
        b->clipboard = std::make_unique<RemoteDesktopClipboard>(*b->remoteDesktop, log);
        clipboard = "GNOME remote desktop";
    } else if (dataControl->available()) {
        b->clipboard = std::move(dataControl);
        clipboard = "data control (zwlr_data_control_manager_v1)";
    } else {
        clipboard = "Qt";
        b->problems.push_back(
            "Clipboard: the compositor offers no data control (zwlr_data_control_manager_v1); the clipboard goes "
            "through Qt, which the compositor may ignore while another window has the focus");
    }

    // The window in front.
    std::string window;
    std::string screenshots;
    if (!session.swaySocket.empty()) {
        auto workspace = std::make_unique<SwayWorkspace>(session.swaySocket);
        // The screenshot for Polish: without screencopy it says why it is skipped.
        b->windowCapture =
            std::make_unique<SwayWindowCapture>(*workspace, session.swaySocket, client.connected() && client.offersScreencopy());
        b->workspace = std::move(workspace);
        window = "sway IPC";
        screenshots = client.offersScreencopy() ? "screencopy" : "none";
    } else if (session.family == DesktopSession::Family::gnome) {
        b->workspace = std::make_unique<AtspiWorkspace>();
        window = "AT-SPI (the active window's application)";
        // The screenshot for Polish: the whole screen from the desktop portal, which asks the user once.
        b->windowCapture = std::make_unique<PortalScreenshotCapture>(*b->workspace, log);
        screenshots = b->windowCapture->unavailableReason() ? "none" : "screenshot portal";
    } else if (auto plasma = std::make_unique<PlasmaWorkspace>(client); plasma->available()) {
        // The screenshot for Polish: without KWin's screenshot service it says why it is skipped.
        b->windowCapture = std::make_unique<KWinWindowCapture>(*plasma);
        screenshots = b->windowCapture->unavailableReason() ? "none" : "KWin ScreenShot2";
        b->workspace = std::move(plasma);
        window = "KWin window management (org_kde_plasma_window_management)";
    } else {
        window = "X11 (XWayland windows only)";
        b->problems.push_back("Workspace: this compositor does not say which window is in front; pastes into "
                              "Wayland windows cannot be checked and stay on the clipboard");
    }
    // KWin hides its trusted protocols from a program that no desktop entry grants them to.
    if (session.family == DesktopSession::Family::kde && client.connected() &&
        (!client.offers("org_kde_kwin_fake_input") || !client.offers("org_kde_plasma_window_management"))) {
        b->problems.push_back(
            "KDE: KWin grants typing and the window in front only to the program its desktop entry names: "
            "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management with Exec=" +
            QCoreApplication::applicationFilePath().toStdString() +
            " (the installed package has it; for a portable copy see the README)");
    }
    b->inputMonitor = std::make_unique<BlindInputMonitor>();

    // A Wayland client sees no one else's keys: typing by the user during an edit is caught only by
    // the readback of the field.
    b->description = "key: " + key + ", typing: " + typing + ", clipboard: " + clipboard + ", window: " + window +
                     ", fields: AT-SPI, the user's own typing: not seen" +
                     (screenshots.empty() ? std::string() : ", screenshots: " + screenshots);
    if (!todo.empty()) {
        std::string joined;
        for (const auto& t : todo) joined += (joined.empty() ? "" : "; ") + t;
        b->userMessage = "\xE2\x9A\xA0\xEF\xB8\x8F " + session.describe() + ": " + joined + " (see the README)";
    }
    return b;
}

}  // namespace murmurly::platform
