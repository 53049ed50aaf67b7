#pragma once
// A picture of the window the user works in, for the AI rewrite's screen context, and the text
// read from it. The capture and the recognition run off the main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "base/Result.h"

namespace murmurly::platform {

// The window to take, as named on the main thread.
struct CaptureTarget {
    std::uint64_t window = 0;
    int pid = 0;
};

struct WindowImage {
    std::string jpeg;
    int width = 0;   // after scaling
    int height = 0;
    std::string rgb;  // the scaled pixels, 3 bytes each, rows top to bottom, for text recognition
};

class WindowCapture {
public:
    virtual ~WindowCapture() = default;
    // Why no window can be captured in this session at all (no display, a Wayland session);
    // none when capturing works.
    virtual std::optional<std::string> unavailableReason() = 0;
    // The active window; none when there is none. Main thread.
    virtual std::optional<CaptureTarget> activeWindow() = 0;
    // The window's pixels as shown, without the pointer, scaled so that the longer side is at
    // most `maxSide`, and as JPEG at `quality` (0–100). Any thread.
    virtual Result<WindowImage> capture(const CaptureTarget& target, int maxSide, int quality) = 0;
    // Asks now, at a quiet moment, whatever the desktop must ask the user before the first
    // capture, so that the question does not take the focus in the middle of a dictation. Nothing
    // is asked when the answer is known; most desktops ask nothing. Main thread, returns at once.
    virtual void askPermission() {}
};

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The lines of text on the image (English and Simplified Chinese), joined with line feeds.
    // Any thread; calls are serialised by the recognizer.
    virtual Result<std::string> recognize(const WindowImage& image) = 0;
};

}  // namespace murmurly::platform
