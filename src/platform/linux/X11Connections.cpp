#include "platform/linux/X11Connections.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <mutex>
#include <set>

#include "platform/KeyEvents.h"

namespace murmurly::platform::x11 {

namespace {

std::mutex gLock;
std::set<Display*> gSurvivable;
XIOErrorHandler gPrevious = nullptr;

int ioError(Display* display) {
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(gLock);
        if (gSurvivable.count(display) != 0) return 0;
        previous = gPrevious;
    }
    return previous ? previous(display) : 0;
}

}  // namespace

void surviveConnectionLoss(Display* display) {
    std::lock_guard lock(gLock);
    gSurvivable.insert(display);
    // Installed again each time: Qt may have put its own handler in place since the last call.
    const XIOErrorHandler current = XSetIOErrorHandler(ioError);
    if (current != ioError) gPrevious = current;
}

void forgetConnection(Display* display) {
    std::lock_guard lock(gLock);
    gSurvivable.erase(display);
}

void selectRawEvents(Display* display, std::initializer_list<int> rawEvents) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int event : rawEvents) XISetMask(bits, event);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchyBits, XI_HierarchyChanged);
    XIEventMask hierarchy{XIAllDevices, static_cast<int>(sizeof hierarchyBits), hierarchyBits};
    XISelectEvents(display, DefaultRootWindow(display), &hierarchy, 1);
}

bool isXTestDevice(Display* display, int deviceId) {
    const Atom property = XInternAtom(display, "XTEST Device", True);
    if (property == None) return false;
    bool xtest = false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XIGetProperty(display, deviceId, property, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                      &data) == Success) {
        xtest = items > 0 && format == 8 && data && data[0] != 0;
    }
    if (data) XFree(data);
    return xtest;
}

std::uint64_t modifierFlag(unsigned long keysym) {
    switch (keysym) {
        case XK_Shift_L: case XK_Shift_R: return kShiftFlag;
        case XK_Control_L: case XK_Control_R: return kCommandFlag;
        case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return kOptionFlag;
        case XK_Super_L: case XK_Super_R: case XK_Hyper_L: case XK_Hyper_R: return kControlFlag;
        default: return 0;
    }
}

unsigned long modifierKeysym(std::uint64_t flag) {
    switch (flag) {
        case kShiftFlag: return XK_Shift_L;
        case kCommandFlag: return XK_Control_L;
        case kOptionFlag: return XK_Alt_L;
        case kControlFlag: return XK_Super_L;
        default: return NoSymbol;
    }
}

unsigned long netActiveWindow(Display* display) {
    const Atom netActive = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (netActive == None) return None;
    Window window = None;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), netActive, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1 && format == 32) {
        window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return window;
}

}  // namespace murmurly::platform::x11
