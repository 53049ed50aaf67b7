// X requests of the desktop tests that Qt's headers cannot sit beside: finding and dropping this
// process's X connections, and switching the keyboard's layout.
// Declared in DesktopHarness.h, which (with Qt) cannot come after Xlib's macros.
#include <set>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

namespace murmurly::test {

std::set<unsigned long> ourXConnections();
void killXConnections(const std::vector<unsigned long>& bases);
bool lockKeyboardGroup(int group);

std::set<unsigned long> ourXConnections() {
    std::set<unsigned long> out;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    XResClientIdSpec spec{0, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    // The connection asking is not counted: it is gone once closed, and its base may be reused.
    const XID asking = reinterpret_cast<_XPrivDisplay>(d)->private3;
    if (XResQueryClientIds(d, 1, &spec, &count, &values) == Success) {
        for (long i = 0; i < count; ++i) {
            const XID base = values[i].spec.client;
            if (XResGetClientPid(&values[i]) == static_cast<pid_t>(::getpid()) && base != asking) out.insert(base);
        }
        XResClientIdsDestroy(count, values);
    }
    XCloseDisplay(d);
    return out;
}

void killXConnections(const std::vector<unsigned long>& bases) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    for (unsigned long base : bases) XKillClient(d, base);
    XSync(d, False);
    XCloseDisplay(d);
}

bool lockKeyboardGroup(int group) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const bool ok = XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(group));
    XSync(d, False);
    XkbStateRec state{};
    const bool locked = ok && XkbGetState(d, XkbUseCoreKbd, &state) == Success && state.group == group;
    XCloseDisplay(d);
    return locked;
}

}  // namespace murmurly::test
