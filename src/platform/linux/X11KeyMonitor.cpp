#include "platform/linux/X11KeyMonitor.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstring>

#include "platform/linux/X11Connections.h"

namespace murmurly::platform {

namespace {

// Xlib ends the process when a connection breaks unless both the I/O error handler and the exit
// handler return (x11::surviveConnectionLoss sees to the first); the monitor's connection is then
// marked dead and never used again.
std::atomic<Display*> gMonitorDisplay{nullptr};
std::atomic<bool> gMonitorConnectionLost{false};

void ioErrorExit(Display* display, void*) {
    if (display == gMonitorDisplay.load()) gMonitorConnectionLost = true;
}

}  // namespace

X11KeyMonitor::X11KeyMonitor(std::string keyName, LogFn log) : wantedName_(std::move(keyName)), log_(std::move(log)) {}

X11KeyMonitor::~X11KeyMonitor() { stop(); }

bool X11KeyMonitor::start(Handler handler) {
    stop();
    handler_ = std::move(handler);
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        if (log_) log_("Hotkey: cannot open the X display; the dictation key is off");
        return false;
    }
    gMonitorDisplay = display_;
    gMonitorConnectionLost = false;
    x11::surviveConnectionLoss(display_);
    XSetIOErrorExitHandler(display_, ioErrorExit, nullptr);
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) {
        if (log_) log_("Hotkey: the X server has no XInput extension; the dictation key is off");
        stop();
        return false;
    }
    // Raw events reach a client that announces 2.2 even while another client grabs the keyboard
    // (an open menu, a task switcher, a remote viewer); one that announces 2.0 misses them then,
    // and a release missed that way leaves the key down.
    int major = x11::kXInputMajor, minor = x11::kXInputMinor;
    if (XIQueryVersion(display_, &major, &minor) != Success || major < 2) {
        if (log_) log_("Hotkey: the X server has no XInput 2; the dictation key is off");
        stop();
        return false;
    }
    if (major == 2 && minor < x11::kXInputMinor && log_) {
        log_("Hotkey: the X server has XInput 2." + std::to_string(minor) +
             " only; the dictation key goes unseen while another program grabs the keyboard");
    }
    resolveKeys();

    // Devices come and go (a keyboard plugged in): their ids are reused, so hierarchy changes make
    // us forget what we know.
    x11::selectRawEvents(display_, {XI_RawKeyPress, XI_RawKeyRelease});
    XFlush(display_);

    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    if (log_) log_("Hotkey: listening for " + keyName_ + " (XInput2 raw events)");
    return true;
}

void X11KeyMonitor::stop() {
    notifier_.reset();
    if (display_) {
        if (gMonitorDisplay.load() == display_) gMonitorDisplay = nullptr;
        x11::forgetConnection(display_);
        if (!gMonitorConnectionLost) XCloseDisplay(display_);
        display_ = nullptr;
    }
    xtestDevices_.clear();
}

void X11KeyMonitor::setKeyName(const std::string& keyName) {
    if (keyName == wantedName_) return;
    wantedName_ = keyName;
    if (display_) {
        resolveKeys();
        if (log_) log_("Hotkey: now listening for " + keyName_);
        readQueuedLater();
    }
}

// Xlib reads whatever events have arrived while it waits for a reply and queues them where the
// socket notifier cannot see them; without this they would wait for the next key.
void X11KeyMonitor::readQueuedLater() {
    if (!display_ || !notifier_ || gMonitorConnectionLost || XEventsQueued(display_, QueuedAlready) == 0) return;
    QMetaObject::invokeMethod(notifier_.get(), [this] { readEvents(); }, Qt::QueuedConnection);
}

void X11KeyMonitor::resolveKeys() {
    auto keycodeOf = [this](const std::string& name) -> unsigned {
        const KeySym sym = XStringToKeysym(name.c_str());
        if (sym == NoSymbol) return 0;
        return XKeysymToKeycode(display_, sym);
    };
    keyName_ = wantedName_;
    dictationKeycode_ = keyName_.empty() ? 0 : keycodeOf(keyName_);
    if (dictationKeycode_ == 0) {
        if (log_) log_("Hotkey: \"" + wantedName_ + "\" names no key on this keyboard; using " + defaultKeyName);
        keyName_ = defaultKeyName;
        dictationKeycode_ = keycodeOf(keyName_);
    }
    returnKeycode_ = XKeysymToKeycode(display_, XK_Return);
    keypadEnterKeycode_ = XKeysymToKeycode(display_, XK_KP_Enter);
}

bool X11KeyMonitor::isXTestDevice(int deviceId) {
    auto it = xtestDevices_.find(deviceId);
    if (it != xtestDevices_.end()) return it->second;
    const bool xtest = x11::isXTestDevice(display_, deviceId);
    xtestDevices_[deviceId] = xtest;
    return xtest;
}

void X11KeyMonitor::readEvents() {
    if (!display_) return;
    while (!gMonitorConnectionLost && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (gMonitorConnectionLost) break;
        if (event.xcookie.type != GenericEvent || event.xcookie.extension != xiOpcode_) continue;
        if (!XGetEventData(display_, &event.xcookie)) continue;
        const int type = event.xcookie.evtype;
        if (type == XI_HierarchyChanged) {
            xtestDevices_.clear();
        } else if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            KeyEvent key;
            const auto code = static_cast<unsigned>(raw->detail);
            if (code == dictationKeycode_) key.key = KeyEvent::Key::Dictation;
            else if (code == returnKeycode_) key.key = KeyEvent::Key::Return;
            else if (code == keypadEnterKeycode_) key.key = KeyEvent::Key::KeypadEnter;
            key.down = type == XI_RawKeyPress;
            key.isRepeat = (raw->flags & XIKeyRepeat) != 0;
            key.timestamp = static_cast<double>(raw->time) / 1000.0;
            key.synthetic = isXTestDevice(raw->sourceid);
            XFreeEventData(display_, &event.xcookie);
            if (handler_) handler_(key);
            continue;
        }
        XFreeEventData(display_, &event.xcookie);
    }
    if (gMonitorConnectionLost) connectionLost();
}

void X11KeyMonitor::connectionLost() {
    if (log_) log_("Hotkey: lost the connection to the X server; the dictation key is off");
    notifier_.reset();
    // The broken connection is not closed: Xlib would write to the dead socket again.
    if (gMonitorDisplay.load() == display_) gMonitorDisplay = nullptr;
    x11::forgetConnection(display_);
    display_ = nullptr;
}

bool X11KeyMonitor::isDictationKeyDown() {
    if (!display_ || dictationKeycode_ == 0) return false;
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    readQueuedLater();
    return (keys[dictationKeycode_ / 8] & (1 << (dictationKeycode_ % 8))) != 0;
}

}  // namespace murmurly::platform
