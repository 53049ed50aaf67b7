#pragma once
// X connections of our own, beside Qt's, whose loss must not end the app. Xlib hands a broken
// connection to one process-wide I/O error handler, and Qt's (like Xlib's default) ends the
// process. A connection registered here is answered by a handler that returns instead, so that
// the connection's own exit handler (XSetIOErrorExitHandler, which must return too) can mark it
// dead; every other connection, Qt's included, keeps the handler that was there before.

#include <cstdint>
#include <initializer_list>

typedef struct _XDisplay Display;

namespace murmurly::platform::x11 {

// Call on a freshly opened connection, after the Qt application exists (Qt installs its handler
// when it connects), and before the connection is used.
void surviveConnectionLoss(Display* display);
// Call before closing the connection, or when dropping a broken one.
void forgetConnection(Display* display);

// The XInput version the monitors announce: from 2.1 on, the server sends raw events to a client
// even while another one grabs the device; to a client that announced 2.0 it sends none then.
inline constexpr int kXInputMajor = 2;
inline constexpr int kXInputMinor = 2;

// Selects the given XInput2 raw events (XI_RawKeyPress, …) of every master device on the root
// window, and the device-hierarchy changes that reuse device ids. The caller flushes.
void selectRawEvents(Display* display, std::initializer_list<int> rawEvents);

// Whether an input device is the server's XTEST device (property "XTEST Device"): its events are
// the system's own synthesised input, never the user's. Uncached: one round trip.
bool isXTestDevice(Display* display, int deviceId);

// The modifier flag (platform/KeyEvents.h) a modifier key stands for, by its keysym; 0 for any
// other key, and for AltGr and the like, which choose characters rather than make shortcuts.
// Ctrl does on Linux what Command does on the Mac (copy and paste, a word or the text's end with
// the arrows), so Control_L and Control_R are Command. Super and Hyper are Control: they belong to
// the desktop (workspaces, tiling, launchers) as Control does on the Mac, and a chord with them is
// a shortcut that never moves the caret. Alt and Meta are Option.
std::uint64_t modifierFlag(unsigned long keysym);
// The key the system presses to post a modifier flag: the inverse of modifierFlag (Control_L for
// Command, Super_L for Control, Alt_L for Option, Shift_L for Shift); NoSymbol for anything else.
unsigned long modifierKeysym(std::uint64_t flag);

// The window manager's _NET_ACTIVE_WINDOW, 0 when there is no window manager or no answer.
unsigned long netActiveWindow(Display* display);

}  // namespace murmurly::platform::x11
