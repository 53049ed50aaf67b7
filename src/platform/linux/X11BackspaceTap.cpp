#include "platform/linux/X11BackspaceTap.h"

#include <QSocketNotifier>

#include <array>

#include "platform/linux/X11Connections.h"

// Xlib's macros (Status, None, Bool) would clash with the headers above: it comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace murmurly::platform {

namespace {

// The chords taken: plain, Ctrl (Command), Alt (Option), Ctrl+Shift; each with the lock keys.
constexpr std::array<unsigned, 4> kChords = {0, ControlMask, Mod1Mask, ControlMask | ShiftMask};
constexpr std::array<unsigned, 4> kLocks = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

int grabFailed = 0;
int noteGrabError(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) grabFailed = 1;
    return 0;
}

class X11BackspaceTap : public BackspaceTap {
public:
    X11BackspaceTap(Display* display, unsigned keycode, BackspaceTaps::Handler handler)
        : display_(display), keycode_(keycode), handler_(std::move(handler)) {
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
    }
    ~X11BackspaceTap() override {
        notifier_.reset();
        const Window root = DefaultRootWindow(display_);
        for (unsigned chord : kChords)
            for (unsigned lock : kLocks) XUngrabKey(display_, static_cast<int>(keycode_), chord | lock, root);
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    X11BackspaceTap(const X11BackspaceTap&) = delete;
    X11BackspaceTap& operator=(const X11BackspaceTap&) = delete;

private:
    void read() {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != KeyPress || event.xkey.keycode != keycode_) continue;
            BackspacePress press;
            press.command = (event.xkey.state & ControlMask) != 0;
            press.option = (event.xkey.state & Mod1Mask) != 0;
            press.shift = (event.xkey.state & ShiftMask) != 0;
            const bool keep = handler_ && handler_(press);
            XAllowEvents(display_, keep ? AsyncKeyboard : ReplayKeyboard, event.xkey.time);
            XFlush(display_);
        }
    }

    Display* display_;
    unsigned keycode_;
    BackspaceTaps::Handler handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<BackspaceTap> X11BackspaceTaps::start(Handler handler) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    const unsigned keycode = XKeysymToKeycode(display, XK_BackSpace);
    if (keycode == 0) {
        XCloseDisplay(display);
        return nullptr;
    }
    const Window root = DefaultRootWindow(display);
    XSync(display, False);
    grabFailed = 0;
    auto previous = XSetErrorHandler(noteGrabError);
    for (unsigned chord : kChords) {
        for (unsigned lock : kLocks) {
            XGrabKey(display, static_cast<int>(keycode), chord | lock, root, True, GrabModeAsync, GrabModeSync);
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (grabFailed) {
        for (unsigned chord : kChords)
            for (unsigned lock : kLocks) XUngrabKey(display, static_cast<int>(keycode), chord | lock, root);
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<X11BackspaceTap>(display, keycode, std::move(handler));
}

}  // namespace murmurly::platform
