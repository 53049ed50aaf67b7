#pragma once
// X connections of our own, beside Qt's, whose loss must not end the app. Xlib hands a broken
// connection to one process-wide I/O error handler, and Qt's (like Xlib's default) ends the
// process. A connection registered here is answered by a handler that returns instead, so that
// the connection's own exit handler (XSetIOErrorExitHandler, which must return too) can mark it
// dead; every other connection, Qt's included, keeps the handler that was there before.

typedef struct _XDisplay Display;

namespace murmurly::platform::x11 {

// Call on a freshly opened connection, after the Qt application exists (Qt installs its handler
// when it connects), and before the connection is used.
void surviveConnectionLoss(Display* display);
// Call before closing the connection, or when dropping a broken one.
void forgetConnection(Display* display);

}  // namespace murmurly::platform::x11
