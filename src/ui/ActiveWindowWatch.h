#pragma once
// Tells when the window manager activates another window (the root window's _NET_ACTIVE_WINDOW
// changes): the moment it raises that window, possibly over a window it does not manage. An event,
// where the alternative was asking the X server every few tenths of a second. Qt already listens
// to the root window's property changes, so this costs no extra traffic.

#include <QAbstractNativeEventFilter>

#include <functional>

namespace murmurly::ui {

class ActiveWindowWatch : public QAbstractNativeEventFilter {
public:
    // Does nothing off X11. `changed` runs on the main thread.
    explicit ActiveWindowWatch(std::function<void()> changed);
    ~ActiveWindowWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> changed_;
    unsigned long root_ = 0;
    unsigned long activeWindowAtom_ = 0;
};

}  // namespace murmurly::ui
