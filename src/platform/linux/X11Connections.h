#pragma once
// X connections of our own, beside Qt's, whose loss must not end the app. Xlib hands a broken
// connection to one process-wide I/O error handler, and Qt's (like Xlib's default) ends the
// process. A connection registered here is answered by a handler that returns instead, so that
// the connection's own exit handler (XSetIOErrorExitHandler, which must return too) can mark it
// dead; every other connection, Qt's included, keeps the handler that was there before.

#include <initializer_list>

typedef struct _XDisplay Display;

namespace murmurly::platform::x11 {

// Call on a freshly opened connection, after the Qt application exists (Qt installs its handler
// when it connects), and before the connection is used.
void surviveConnectionLoss(Display* display);
// Call before closing the connection, or when dropping a broken one.
void forgetConnection(Display* display);

// Selects the given XInput2 raw events (XI_RawKeyPress, …) of every master device on the root
// window, and the device-hierarchy changes that reuse device ids. The caller flushes.
void selectRawEvents(Display* display, std::initializer_list<int> rawEvents);

// Whether an input device is the server's XTEST device (property "XTEST Device"): its events are
// the system's own synthesised input, never the user's. Uncached: one round trip.
bool isXTestDevice(Display* display, int deviceId);

// The window manager's _NET_ACTIVE_WINDOW, 0 when there is no window manager or no answer.
unsigned long netActiveWindow(Display* display);

}  // namespace murmurly::platform::x11
