#include "ui/ActiveWindowWatch.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

// Xlib's macros (None, Status, Bool) would clash with Qt's headers: it comes last.
#include <X11/Xlib.h>

namespace murmurly::ui {

ActiveWindowWatch::ActiveWindowWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return;
    root_ = DefaultRootWindow(display);
    activeWindowAtom_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    qGuiApp->installNativeEventFilter(this);
}

ActiveWindowWatch::~ActiveWindowWatch() {
    if (activeWindowAtom_ && qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

bool ActiveWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    if (property->window == root_ && property->atom == activeWindowAtom_ && changed_) changed_();
    return false;
}

}  // namespace murmurly::ui
