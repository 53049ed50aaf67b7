#pragma once
// One picture of a region of an output through the wlr-screencopy protocol (sway and the other
// wlroots compositors). Each picture opens a Wayland connection of its own, so that it can be
// taken on any thread and a compositor that stops answering costs one time-out, never the app's
// own connection.

#include <QImage>

#include <cstdint>
#include <string>

#include "base/Result.h"

namespace murmurly::platform {

// A rectangle of one output, in the output's logical coordinates.
struct OutputRegion {
    std::string output;  // the output's name ("HEADLESS-1", "DP-1")
    // Where the output sits in the layout: tells outputs apart when the compositor does not name them.
    int outputX = 0;
    int outputY = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class ScreencopyCapture {
public:
    static constexpr int kTimeoutMs = 2000;

    // The pixels of the region as shown (without the pointer), upright, in the output's own
    // resolution (a scaled output gives more pixels than the logical size). Any thread.
    static Result<QImage> capture(const OutputRegion& region, int timeoutMs = kTimeoutMs);

    // How the image of a wl_shm buffer in `shmFormat` is read; Format_Invalid when it is not read.
    static QImage::Format imageFormat(std::uint32_t shmFormat);
    // A copied buffer as an upright RGB32 image of its own (the buffer may go right after);
    // `yInverted`: the compositor's rows run bottom to top.
    static QImage toImage(const unsigned char* pixels, int width, int height, int stride, std::uint32_t shmFormat,
                          bool yInverted);
};

}  // namespace murmurly::platform
