#pragma once
// The app's own connection to the Wayland compositor, for the protocols Qt does not speak for
// it: the virtual keyboard and data control. Its socket joins the Qt event loop; a connection
// that dies is logged once and then left alone (the app keeps running without it).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/Log.h"

class QSocketNotifier;
struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_data_control_manager_v1;

namespace murmurly::platform {

class WaylandClient {
public:
    // Connects to the compositor named by WAYLAND_DISPLAY and learns what it offers.
    explicit WaylandClient(LogFn log);
    ~WaylandClient();
    WaylandClient(const WaylandClient&) = delete;
    WaylandClient& operator=(const WaylandClient&) = delete;

    bool connected() const { return display_ != nullptr && !lost_; }
    wl_display* display() const { return display_; }
    wl_seat* seat() const { return seat_; }
    zwp_virtual_keyboard_manager_v1* virtualKeyboardManager() const { return keyboardManager_; }
    zwlr_data_control_manager_v1* dataControlManager() const { return dataControl_; }
    // Whether the compositor offers wlr-screencopy (bound by each capture on its own connection).
    bool offersScreencopy() const { return screencopy_; }
    // Whether the compositor offers a global of this interface ("org_kde_kwin_fake_input").
    bool offers(const std::string& interface) const { return globals_.count(interface) != 0; }
    // Binds the compositor's global of `interface` at its version, at most `maxVersion`, for a
    // backend that listens to it from the first event; nullptr when it is not offered.
    void* bind(const wl_interface& interface, std::uint32_t maxVersion);

    // Sends what is queued; false once the connection is gone.
    bool flush();
    // Sends what is queued and waits until the compositor has answered all of it (its events
    // dispatched); false once the connection is gone.
    bool roundtrip();
    // Reads and dispatches what the compositor has sent already, without waiting; false once the
    // connection is gone.
    bool dispatchPending();

    // The registry's listener.
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);

private:
    void readEvents();
    void connectionLost();

    LogFn log_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
    zwlr_data_control_manager_v1* dataControl_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool lost_ = false;
    bool screencopy_ = false;
    // Every global offered: interface -> (name, version).
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> globals_;
};

}  // namespace murmurly::platform
