#include "ui/FloatingWindow.h"

#include <QWidget>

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

}  // namespace murmurly::ui
