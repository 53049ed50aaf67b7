#include "platform/linux/X11WindowCapture.h"

#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/linux/wayland/WindowImages.h"

namespace murmurly::platform {

namespace {

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct DisplayCloser {
    void operator()(Display* d) const {
        if (d) XCloseDisplay(d);
    }
};

}  // namespace

std::pair<int, int> X11WindowCapture::scaledSize(int width, int height, int maxSide) {
    return scaledWindowSize(width, height, maxSide);
}

std::optional<std::string> X11WindowCapture::unavailableReason() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (session && std::strcmp(session, "wayland") == 0)
        return std::string("a Wayland session shows no other program's window to us");
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::string("no X11 display");
    return std::nullopt;
}

std::optional<CaptureTarget> X11WindowCapture::activeWindow() {
    const unsigned long window = workspace_.activeWindow();
    if (window == 0) return std::nullopt;
    auto front = workspace_.frontmostApplication();
    return CaptureTarget{window, front ? front->pid : 0};
}

Result<WindowImage> X11WindowCapture::capture(const CaptureTarget& target, int maxSide, int quality) {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) return Error{"no X11 display"};
    Display* d = display.get();
    auto previous = XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = None;
    const bool found = XGetWindowAttributes(d, target.window, &attributes) &&
                       XTranslateCoordinates(d, target.window, root, 0, 0, &x, &y, &child);
    XImage* image = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
    if (found && attributes.map_state == IsViewable) {
        // Only the part on screen can be read.
        XWindowAttributes rootAttributes{};
        XGetWindowAttributes(d, root, &rootAttributes);
        left = std::max(0, x);
        top = std::max(0, y);
        width = std::min(x + attributes.width, rootAttributes.width) - left;
        height = std::min(y + attributes.height, rootAttributes.height) - top;
        if (width > 0 && height > 0)
            image = XGetImage(d, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                              ZPixmap);
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    if (!found) return Error{"the window went away"};
    if (attributes.map_state != IsViewable) return Error{"the window is not on screen"};
    if (!image) return Error{"the window's pixels could not be read"};
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return Error{"unsupported screen depth"};
    }

    QImage shot(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row)
        std::memcpy(shot.scanLine(row), image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                    static_cast<std::size_t>(width) * 4);
    XDestroyImage(image);

    return windowImageFrom(std::move(shot), maxSide, quality);
}

}  // namespace murmurly::platform
