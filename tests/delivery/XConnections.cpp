// Finding and dropping this process's X connections, for the tests of connection loss.
// Declared in DesktopHarness.h, which (with Qt) cannot come after Xlib's macros.
#include <set>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

namespace murmurly::test {

std::set<unsigned long> ourXConnections();
void killXConnections(const std::vector<unsigned long>& bases);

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

}  // namespace murmurly::test
