#pragma once
// Turns the system-wide key stream into the controller's dictation-key edges. The dictation key
// plays the part of a modifier: only a change of its state is an edge, so the same press reported
// twice gives one edge. Events the system posted itself are never the user's.

#include <functional>
#include <string>

#include "base/Executor.h"
#include "platform/KeyMonitor.h"

namespace murmurly {

// The core's name for "the dictation key" (on Linux it is the key named by HOTKEY).
inline constexpr unsigned short FN_KEYCODE = 63;
inline constexpr int kReturnKeyCode = 36;
inline constexpr int kKeypadEnterKeyCode = 76;

// How the dictation key is named to the user: "Control_R" reads "Right Ctrl".
std::string dictationKeyLabel(const std::string& keysymName);

class DictationKey {
public:
    // A shortcut's second key follows the dictation key within a few hundred milliseconds; a key
    // pressed later during a long hold is the user typing or fidgeting, and must not cost them the
    // recording.
    static constexpr double kChordWindow = 0.3;

    struct Handlers {
        std::function<void(double timestamp)> fnDown;
        std::function<void(double timestamp)> fnUp;
        // Another key (or a mouse button) went down within kChordWindow of the dictation key's
        // press: the press was a shortcut.
        std::function<void()> chord;
        // Return (36) and keypad Enter (76) key-downs.
        std::function<void(int keyCode, bool isRepeat)> keyDown;
    };

    DictationKey(Queue& main, Handlers handlers);

    void handle(const platform::KeyEvent& event);
    bool fnIsDown() const { return fnIsDown_; }
    // After wake: the key's physical state, without an edge.
    void resetFromPhysicalState(bool down) { fnIsDown_ = down; }

private:
    Queue& main_;
    Handlers handlers_;
    bool fnIsDown_ = false;
    double fnDownAt_ = 0;
};

}  // namespace murmurly
