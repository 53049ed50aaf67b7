#pragma once
// Global shortcuts on X11: a passive key grab on the root window from a connection of our own,
// for the key with its modifiers and with every combination of Num Lock and Caps Lock (a grab
// matches the exact modifier state, and either lock would otherwise hide the shortcut). A grab
// another client already holds fails with BadAccess: the shortcut is taken. The connection's
// socket joins the Qt event loop; presses run the action on the main thread, auto-repeat ignored.

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "base/Log.h"
#include "platform/GlobalHotKeys.h"

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace murmurly::platform {

class X11HotKeyGrab : public GlobalHotKeys {
public:
    explicit X11HotKeyGrab(LogFn log);
    ~X11HotKeyGrab() override;
    X11HotKeyGrab(const X11HotKeyGrab&) = delete;
    X11HotKeyGrab& operator=(const X11HotKeyGrab&) = delete;

    std::unique_ptr<HotKeyRegistration> registerHotKey(const HotKey& key, std::function<void()> action) override;

private:
    struct Grab {
        int id = 0;
        unsigned keycode = 0;
        unsigned modifiers = 0;
        std::function<void()> action;
        bool down = false;
    };
    class Registration;

    bool open();
    void readEvents();
    void release(int id);
    unsigned lockMask(unsigned long keysym);

    LogFn log_;
    Display* display_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<Grab> grabs_;
    int nextId_ = 0;
    std::shared_ptr<X11HotKeyGrab*> self_;  // registrations outliving this object see null
};

}  // namespace murmurly::platform
