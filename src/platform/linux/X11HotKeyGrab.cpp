#include "platform/linux/X11HotKeyGrab.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>

#include "platform/KeyEvents.h"
#include "platform/linux/X11Connections.h"

namespace murmurly::platform {

namespace {

// Set by the error handler while a grab is being made: XGrabKey reports a clash only as an
// asynchronous BadAccess error.
bool gGrabFailed = false;

int recordGrabError(Display*, XErrorEvent* event) {
    if (event->error_code == BadAccess) gGrabFailed = true;
    return 0;
}

}  // namespace

class X11HotKeyGrab::Registration : public HotKeyRegistration {
public:
    Registration(std::shared_ptr<X11HotKeyGrab*> owner, int id) : owner_(std::move(owner)), id_(id) {}
    ~Registration() override {
        if (*owner_) (*owner_)->release(id_);
    }

private:
    std::shared_ptr<X11HotKeyGrab*> owner_;
    int id_;
};

X11HotKeyGrab::X11HotKeyGrab(LogFn log) : log_(std::move(log)), self_(std::make_shared<X11HotKeyGrab*>(this)) {}

X11HotKeyGrab::~X11HotKeyGrab() {
    *self_ = nullptr;
    notifier_.reset();
    if (display_) {
        x11::forgetConnection(display_);
        XCloseDisplay(display_);
    }
}

bool X11HotKeyGrab::open() {
    if (display_) return true;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    x11::surviveConnectionLoss(display_);
    // Held keys then repeat as presses only, which the press flag below ignores.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    return true;
}

// The modifier bit a lock key sets (Num Lock is Mod2 on most keyboards, but not all).
unsigned X11HotKeyGrab::lockMask(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (!map) return 0;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == code) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

std::unique_ptr<HotKeyRegistration> X11HotKeyGrab::registerHotKey(const HotKey& key, std::function<void()> action) {
    if (!open()) return nullptr;
    const KeySym sym = XStringToKeysym(key.keyName.c_str());
    const KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (keycode == 0) return nullptr;
    unsigned modifiers = 0;
    if (key.modifiers & kOptionFlag) modifiers |= Mod1Mask;
    if (key.modifiers & kCommandFlag) modifiers |= ControlMask;
    if (key.modifiers & kControlFlag) modifiers |= Mod4Mask;
    if (key.modifiers & kShiftFlag) modifiers |= ShiftMask;
    const unsigned numLock = lockMask(XK_Num_Lock);
    std::vector<unsigned> variants;
    for (unsigned extra : {0u, unsigned(LockMask), numLock, unsigned(LockMask) | numLock})
        if (std::find(variants.begin(), variants.end(), modifiers | extra) == variants.end())
            variants.push_back(modifiers | extra);

    const Window root = DefaultRootWindow(display_);
    XSync(display_, False);
    gGrabFailed = false;
    auto previous = XSetErrorHandler(recordGrabError);
    for (unsigned m : variants) XGrabKey(display_, keycode, m, root, False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    const bool failed = gGrabFailed;
    if (failed) {
        // Whatever part did succeed goes back, so that the other program keeps the whole shortcut.
        for (unsigned m : variants) XUngrabKey(display_, keycode, m, root);
        XSync(display_, False);
    }
    XSetErrorHandler(previous);
    if (failed) return nullptr;

    const int id = ++nextId_;
    grabs_.push_back({id, keycode, modifiers, std::move(action), false});
    return std::make_unique<Registration>(self_, id);
}

void X11HotKeyGrab::release(int id) {
    auto it = std::find_if(grabs_.begin(), grabs_.end(), [id](const Grab& g) { return g.id == id; });
    if (it == grabs_.end()) return;
    const unsigned numLock = lockMask(XK_Num_Lock);
    const Window root = DefaultRootWindow(display_);
    for (unsigned extra : {0u, unsigned(LockMask), numLock, unsigned(LockMask) | numLock})
        XUngrabKey(display_, it->keycode, it->modifiers | extra, root);
    XFlush(display_);
    grabs_.erase(it);
}

void X11HotKeyGrab::readEvents() {
    if (!display_) return;
    const unsigned ignored = LockMask | lockMask(XK_Num_Lock);
    std::vector<std::function<void()>> fire;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        const unsigned state = event.xkey.state & ~ignored & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
        for (Grab& grab : grabs_) {
            if (grab.keycode != event.xkey.keycode) continue;
            if (event.type == KeyRelease) {
                grab.down = false;
            } else if (state == grab.modifiers && !grab.down) {
                grab.down = true;
                fire.push_back(grab.action);
            }
        }
    }
    // After the loop: an action may register or release shortcuts.
    for (auto& action : fire) action();
}

}  // namespace murmurly::platform
