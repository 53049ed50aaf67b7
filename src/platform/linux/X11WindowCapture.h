#pragma once
// The active window's picture on X11: its rectangle read from the root window (what the user
// sees there, overlapping windows included; X never puts the pointer into it), scaled with
// smoothing and encoded as JPEG by Qt. Each capture opens a connection of its own, so that it runs
// on any thread. A Wayland session has no such picture of another program's window.

#include "platform/WindowCapture.h"
#include "platform/linux/X11Workspace.h"

namespace murmurly::platform {

class X11WindowCapture : public WindowCapture {
public:
    std::optional<std::string> unavailableReason() override;
    std::optional<CaptureTarget> activeWindow() override;
    Result<WindowImage> capture(const CaptureTarget& target, int maxSide, int quality) override;

    // The size a window of width × height is scaled to: the longer side at most maxSide, each side
    // at least 1.
    static std::pair<int, int> scaledSize(int width, int height, int maxSide);

private:
    X11Workspace workspace_;
};

}  // namespace murmurly::platform
