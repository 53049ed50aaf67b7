#include "platform/linux/wayland/ScreencopyCapture.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace murmurly::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Version 3 tells when every buffer type was offered; older ones offer wl_shm only, at once.
constexpr std::uint32_t kManagerVersion = 3;
// Version 4 names the output ("DP-1"), as sway's tree does.
constexpr std::uint32_t kOutputVersion = 4;

struct Output {
    wl_output* output = nullptr;
    std::string name;
    int x = 0;
    int y = 0;
};

struct ShmOffer {
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
};

struct FrameState {
    std::vector<ShmOffer> offers;
    bool buffersDone = false;
    bool ready = false;
    bool failed = false;
    std::uint32_t flags = 0;
};

struct Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    std::uint32_t managerVersion = 0;
    std::vector<std::unique_ptr<Output>> outputs;

    ~Connection() {
        for (auto& o : outputs) {
            if (o->output) wl_output_destroy(o->output);
        }
        if (manager) zwlr_screencopy_manager_v1_destroy(manager);
        if (shm) wl_shm_destroy(shm);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
};

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {
    auto* o = static_cast<Output*>(data);
    o->x = x;
    o->y = y;
}
void outputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void outputDone(void*, wl_output*) {}
void outputScale(void*, wl_output*, int32_t) {}
void outputName(void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name ? name : ""; }
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale, outputName,
                                            outputDescription};

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !c->shm) {
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !c->manager) {
        c->managerVersion = std::min(version, kManagerVersion);
        c->manager = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, c->managerVersion));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto o = std::make_unique<Output>();
        o->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, kOutputVersion)));
        wl_output_add_listener(o->output, &kOutputListener, o.get());
        c->outputs.push_back(std::move(o));
    }
}
void registryGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {registryGlobal, registryGlobalRemove};

void frameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                 uint32_t stride) {
    static_cast<FrameState*>(data)->offers.push_back({format, width, height, stride});
}
void frameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) { static_cast<FrameState*>(data)->flags = flags; }
void frameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<FrameState*>(data)->ready = true;
}
void frameFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->failed = true; }
void frameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void frameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void frameBuffersDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->buffersDone = true; }
const zwlr_screencopy_frame_v1_listener kFrameListener = {frameBuffer, frameFlags,  frameReady,      frameFailed,
                                                          frameDamage, frameDmabuf, frameBuffersDone};

void syncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {syncDone};

// Reads and dispatches the connection's events until `done` or the deadline; false on the
// deadline or a dead connection. wl_display_roundtrip would wait for ever on a hung compositor.
bool dispatchUntil(wl_display* display, const std::function<bool()>& done, Clock::time_point deadline) {
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0) return false;
        if (done()) return true;
        if (wl_display_prepare_read(display) != 0) continue;
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n <= 0) {
            wl_display_cancel_read(display);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            continue;  // the deadline is checked above
        }
        if (wl_display_read_events(display) < 0) return false;
    }
}

bool sync(wl_display* display, Clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    const bool ok = dispatchUntil(display, [&] { return done; }, deadline);
    wl_callback_destroy(callback);
    return ok;
}

struct Mapping {
    void* data = MAP_FAILED;
    std::size_t size = 0;
    int fd = -1;
    ~Mapping() {
        if (data != MAP_FAILED) ::munmap(data, size);
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

QImage::Format ScreencopyCapture::imageFormat(std::uint32_t shmFormat) {
    switch (shmFormat) {
        // Little-endian words: 0xAARRGGBB is QImage's RGB32 (the alpha of a screen means nothing).
        case WL_SHM_FORMAT_ARGB8888:
        case WL_SHM_FORMAT_XRGB8888: return QImage::Format_RGB32;
        // Bytes R, G, B, X in memory.
        case WL_SHM_FORMAT_ABGR8888:
        case WL_SHM_FORMAT_XBGR8888: return QImage::Format_RGBX8888;
        case WL_SHM_FORMAT_ARGB2101010:
        case WL_SHM_FORMAT_XRGB2101010: return QImage::Format_RGB30;
        case WL_SHM_FORMAT_ABGR2101010:
        case WL_SHM_FORMAT_XBGR2101010: return QImage::Format_BGR30;
        case WL_SHM_FORMAT_RGB565: return QImage::Format_RGB16;
        case WL_SHM_FORMAT_BGR888: return QImage::Format_RGB888;  // bytes R, G, B
        default: return QImage::Format_Invalid;
    }
}

Result<QImage> ScreencopyCapture::capture(const OutputRegion& region, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (region.width <= 0 || region.height <= 0) return Error{"the window has no area on its output"};
    Connection c;
    c.display = wl_display_connect(nullptr);
    if (!c.display) return Error{"no connection to the Wayland compositor"};
    c.registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(c.registry, &kRegistryListener, &c);
    // The globals, then what the outputs say about themselves.
    if (!sync(c.display, deadline) || !sync(c.display, deadline))
        return Error{"the Wayland compositor does not answer"};
    if (!c.manager) return Error{"the compositor offers no screen copy (zwlr_screencopy_manager_v1)"};
    if (!c.shm) return Error{"the compositor offers no shared memory (wl_shm)"};

    Output* output = nullptr;
    for (auto& o : c.outputs) {
        if (!region.output.empty() && o->name == region.output) output = o.get();
    }
    if (!output) {
        for (auto& o : c.outputs) {
            if (o->x == region.outputX && o->y == region.outputY) output = o.get();
        }
    }
    if (!output && c.outputs.size() == 1) output = c.outputs.front().get();
    if (!output) return Error{"the window's output " + region.output + " was not found"};

    FrameState state;
    zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output_region(
        c.manager, 0, output->output, region.x, region.y, region.width, region.height);
    std::unique_ptr<zwlr_screencopy_frame_v1, void (*)(zwlr_screencopy_frame_v1*)> frameOwner(
        frame, zwlr_screencopy_frame_v1_destroy);
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &state);
    const bool offered = dispatchUntil(
        c.display,
        [&] { return state.failed || (c.managerVersion >= 3 ? state.buffersDone : !state.offers.empty()); }, deadline);
    if (state.failed) return Error{"the compositor refused to copy the screen"};
    if (!offered) return Error{"the compositor did not offer a buffer for the screen copy in time"};

    const ShmOffer* offer = nullptr;
    for (const auto& o : state.offers) {
        if (!offer && imageFormat(o.format) != QImage::Format_Invalid && o.width > 0 && o.height > 0 &&
            o.stride >= o.width)
            offer = &o;
    }
    if (!offer) {
        std::string formats;
        for (const auto& o : state.offers) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08x", o.format);
            formats += (formats.empty() ? "" : ", ") + std::string(hex);
        }
        return Error{"the compositor offers no pixel format read here (" + (formats.empty() ? "none" : formats) + ")"};
    }

    Mapping memory;
    memory.size = static_cast<std::size_t>(offer->stride) * offer->height;
    memory.fd = ::memfd_create("murmurly-screencopy", MFD_CLOEXEC);
    if (memory.fd < 0 || ::ftruncate(memory.fd, static_cast<off_t>(memory.size)) != 0)
        return Error{std::string("no shared memory for the screen copy: ") + std::strerror(errno)};
    memory.data = ::mmap(nullptr, memory.size, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd, 0);
    if (memory.data == MAP_FAILED) return Error{std::string("no shared memory for the screen copy: ") + std::strerror(errno)};
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, memory.fd, static_cast<int32_t>(memory.size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(offer->width), static_cast<int32_t>(offer->height),
                                  static_cast<int32_t>(offer->stride), offer->format);
    wl_shm_pool_destroy(pool);
    std::unique_ptr<wl_buffer, void (*)(wl_buffer*)> bufferOwner(buffer, wl_buffer_destroy);
    zwlr_screencopy_frame_v1_copy(frame, buffer);
    const bool copied = dispatchUntil(c.display, [&] { return state.ready || state.failed; }, deadline);
    if (state.failed) return Error{"the compositor failed to copy the screen"};
    if (!copied) return Error{"the compositor did not copy the screen in time"};

    return toImage(static_cast<const unsigned char*>(memory.data), static_cast<int>(offer->width),
                   static_cast<int>(offer->height), static_cast<int>(offer->stride), offer->format,
                   (state.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0);
}

QImage ScreencopyCapture::toImage(const unsigned char* pixels, int width, int height, int stride,
                                  std::uint32_t shmFormat, bool yInverted) {
    const QImage view(pixels, width, height, stride, imageFormat(shmFormat));
    // A deep copy either way: the buffer may go (converting to the format it has already would
    // only share it).
    QImage image = view.format() == QImage::Format_RGB32 ? view.copy() : view.convertToFormat(QImage::Format_RGB32);
    if (yInverted) image = image.mirrored(false, true);
    return image;
}

}  // namespace murmurly::platform
