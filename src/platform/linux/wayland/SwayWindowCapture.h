#pragma once
// The focused window's picture on sway: which window from the workspace's focus (followed over
// sway's IPC), its rectangle and output from sway's tree at the moment of the capture, and the
// pixels through wlr-screencopy; scaled and encoded as on X11. Murmurly's own windows are never
// taken.

#include <string>

#include "platform/WindowCapture.h"

namespace murmurly::platform {

class SwayWorkspace;

class SwayWindowCapture : public WindowCapture {
public:
    // `screencopy`: whether the compositor offers zwlr_screencopy_manager_v1.
    SwayWindowCapture(SwayWorkspace& workspace, std::string socketPath, bool screencopy);

    std::optional<std::string> unavailableReason() override;
    std::optional<CaptureTarget> activeWindow() override;
    Result<WindowImage> capture(const CaptureTarget& target, int maxSide, int quality) override;

private:
    SwayWorkspace& workspace_;
    std::string socketPath_;
    bool screencopy_;
};

}  // namespace murmurly::platform
