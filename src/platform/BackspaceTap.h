#pragma once
// Backspace taken from whichever application has the focus, for editing the live preview while
// nothing is typed into the field: each press is offered to the handler first, which keeps it or
// lets it go on to the focused window. Presses of the system's own keystrokes are never offered.

#include <functional>
#include <memory>

namespace murmurly::platform {

struct BackspacePress {
    bool command = false;  // Ctrl on X11
    bool option = false;   // Alt on X11
    bool shift = false;
};

// Taking Backspace stops when the tap is dropped.
class BackspaceTap {
public:
    virtual ~BackspaceTap() = default;
};

class BackspaceTaps {
public:
    // Answers true to keep the press, false to pass it on. Runs on the main queue.
    using Handler = std::function<bool(const BackspacePress& press)>;
    virtual ~BackspaceTaps() = default;
    // nullptr when Backspace cannot be taken (another program holds it, no display).
    virtual std::unique_ptr<BackspaceTap> start(Handler handler) = 0;
};

}  // namespace murmurly::platform
