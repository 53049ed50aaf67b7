#pragma once
// System-wide keyboard events, seen whichever application has the focus. The monitor knows which
// physical key is the dictation key and reports the few keys the controller cares about.

#include <functional>
#include <string>

namespace murmurly::platform {

struct KeyEvent {
    // PointerButton: a mouse button or the wheel (only `down` events are reported).
    enum class Key { Dictation, Return, KeypadEnter, Other, PointerButton };
    Key key = Key::Other;
    bool down = true;
    bool isRepeat = false;
    double timestamp = 0;    // seconds on the event source's clock
    bool synthetic = false;  // posted by software (ours or anyone's), not typed by the user
};

class KeyMonitor {
public:
    using Handler = std::function<void(const KeyEvent&)>;
    virtual ~KeyMonitor() = default;
    // Starts delivering events on the main queue; false when the monitor cannot run here.
    virtual bool start(Handler handler) = 0;
    virtual void stop() = 0;
    // The physical state of the dictation key right now.
    virtual bool isDictationKeyDown() = 0;
    // The name of the key the monitor watches (after any fallback).
    virtual std::string dictationKeyName() const = 0;
    // Watches another key from now on (an X keysym name on X11); one that names no key falls back
    // to the default.
    virtual void setKeyName(const std::string& keyName) = 0;
};

}  // namespace murmurly::platform
