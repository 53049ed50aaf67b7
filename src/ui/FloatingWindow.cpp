#include "ui/FloatingWindow.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include <string>

// Xlib's macros (None, Status, Bool) would clash with Qt's headers: it comes last.
#include <X11/Xlib.h>

namespace murmurly::ui {

void makeFloating(QWidget& window) {
    // Bypassing the window manager makes the window override-redirect on X11: the manager never
    // gives it the focus, and it stays on every workspace.
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window.setFocusPolicy(Qt::NoFocus);
}

bool desktopComposites() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return true;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    // An atom nobody has made yet is a selection nobody owns.
    const Atom selection = XInternAtom(display, name.c_str(), True);
    return selection != None && XGetSelectionOwner(display, selection) != None;
}

bool fitToShape(QWidget& window, const QPainterPath& shape) {
    if (desktopComposites()) {
        if (!window.mask().isEmpty()) window.clearMask();
        return true;
    }
    window.setMask(QRegion(shape.toFillPolygon().toPolygon()));
    return false;
}

}  // namespace murmurly::ui
