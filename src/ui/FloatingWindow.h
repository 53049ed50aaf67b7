#pragma once
// The pill, the HUD and the popup float above every window and never take the keyboard focus or
// activate the app: dictation goes to the field the user was in.
//
// They are drawn translucent, rounded inside a transparent margin. Only a compositing manager
// shows transparent pixels as what lies behind; without one (plain and tiling X11 window
// managers) they show black, so there each window is cut to its shape and painted opaque.

class QPainterPath;
class QWidget;

namespace murmurly::ui {

void makeFloating(QWidget& window);

// Whether a compositing manager runs (on X11: someone owns _NET_WM_CM_S<screen>). Off X11 the
// desktop always composites.
bool desktopComposites();

// Cuts the window to `shape` (in its own coordinates) when the desktop does not composite, and
// lifts the cut when it does. The question is asked afresh at each call, so a compositor that
// starts or stops is followed at the window's next show or resize. Answers whether the desktop
// composites: when not, the window paints its shape's background over all of itself.
bool fitToShape(QWidget& window, const QPainterPath& shape);

}  // namespace murmurly::ui
