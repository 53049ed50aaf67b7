#pragma once
// The active window's picture on KDE Plasma: which window from the workspace (KWin's window
// management), the pixels from KWin's screenshot service (org.kde.KWin.ScreenShot2), which
// writes them into a pipe and describes them in its answer; scaled and encoded as on X11.
// KWin serves only programs its desktop entry grants the interface to
// (X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2). Murmurly's own windows are never
// taken.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/WindowCapture.h"

namespace murmurly::platform {

class PlasmaWorkspace;

class KWinWindowCapture : public WindowCapture {
public:
    static constexpr int kTimeoutMs = 3000;

    explicit KWinWindowCapture(PlasmaWorkspace& workspace);

    std::optional<std::string> unavailableReason() override;
    std::optional<CaptureTarget> activeWindow() override;
    Result<WindowImage> capture(const CaptureTarget& target, int maxSide, int quality) override;

private:
    PlasmaWorkspace& workspace_;
    std::mutex mutex_;
    // KWin's id of each window named as a target, for the capture on another thread.
    std::map<std::uint64_t, std::string> uuids_;
};

}  // namespace murmurly::platform
