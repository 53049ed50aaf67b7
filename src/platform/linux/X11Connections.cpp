#include "platform/linux/X11Connections.h"

#include <X11/Xlib.h>

#include <mutex>
#include <set>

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

}  // namespace murmurly::platform::x11
