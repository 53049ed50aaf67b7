#include "platform/linux/wayland/WaylandClient.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace murmurly::platform {

namespace {
// A compositor that takes no requests for this long is not coming back.
constexpr int kFlushWaitMs = 5000;
const wl_registry_listener kRegistryListener = {&WaylandClient::global, &WaylandClient::globalRemove};
}

WaylandClient::WaylandClient(LogFn log) : log_(std::move(log)) {
    display_ = wl_display_connect(nullptr);
    if (!display_) return;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    if (wl_display_roundtrip(display_) < 0) {
        connectionLost();
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    // Requests made by others between two reads (a key, a clipboard offer) go out before Qt sleeps.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, notifier_.get(), [this] { flush(); });
    }
}

WaylandClient::~WaylandClient() {
    notifier_.reset();
    if (!display_) return;
    if (dataControl_) zwlr_data_control_manager_v1_destroy(dataControl_);
    if (keyboardManager_) zwp_virtual_keyboard_manager_v1_destroy(keyboardManager_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

void WaylandClient::global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<WaylandClient*>(data);
    self->globals_.emplace(interface, std::make_pair(name, version));
    // Version 1 of each is all that is used (data control 2 adds the primary selection only).
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
        self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        self->keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        self->dataControl_ = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    } else if (std::strcmp(interface, "zwlr_screencopy_manager_v1") == 0) {
        self->screencopy_ = true;
    }
}

void WaylandClient::globalRemove(void*, wl_registry*, uint32_t) {}

void* WaylandClient::bind(const wl_interface& interface, std::uint32_t maxVersion) {
    if (!connected()) return nullptr;
    const auto it = globals_.find(interface.name);
    if (it == globals_.end()) return nullptr;
    const std::uint32_t version = std::min({it->second.second, maxVersion, static_cast<std::uint32_t>(interface.version)});
    return wl_registry_bind(registry_, it->second.first, &interface, version);
}

bool WaylandClient::flush() {
    if (!connected()) return false;
    // A long text outruns the compositor: wait for room in the socket rather than let the
    // outgoing buffer overflow (libwayland treats that as a dead connection).
    while (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            connectionLost();
            return false;
        }
        pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
        if (::poll(&p, 1, kFlushWaitMs) <= 0) {
            connectionLost();
            return false;
        }
    }
    return true;
}

bool WaylandClient::roundtrip() {
    if (!connected()) return false;
    if (wl_display_roundtrip(display_) < 0) {
        connectionLost();
        return false;
    }
    return true;
}

bool WaylandClient::dispatchPending() {
    if (!connected()) return false;
    if (wl_display_prepare_read(display_) == 0) {
        pollfd p{wl_display_get_fd(display_), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            if (wl_display_read_events(display_) < 0) {
                connectionLost();
                return false;
            }
        } else {
            wl_display_cancel_read(display_);
        }
    }
    if (wl_display_dispatch_pending(display_) < 0) {
        connectionLost();
        return false;
    }
    // What the listeners asked in return (a new window's object) goes out now: a caller that polls
    // without letting Qt sleep would otherwise hold it back.
    return flush();
}

void WaylandClient::readEvents() {
    if (!connected()) return;
    if (wl_display_dispatch(display_) < 0) connectionLost();
    else flush();
}

void WaylandClient::connectionLost() {
    if (lost_) return;
    lost_ = true;
    if (notifier_) notifier_->setEnabled(false);
    const int code = display_ ? wl_display_get_error(display_) : 0;
    if (log_)
        log_("Wayland: lost the connection to the compositor" +
             (code ? " (" + std::string(std::strerror(code)) + ")" : std::string()) +
             "; typing and the clipboard stop working until Murmurly is restarted");
}

}  // namespace murmurly::platform
