#pragma once
// The key events of one evdev device, decoded from the `struct input_event` records read from it
// (whole or cut anywhere): the dictation key's press, release and auto-repeat, and Return, which
// ends a dictation. Everything else (other keys, sync and misc events) is dropped here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/KeyMonitor.h"

namespace murmurly::platform {

class EvdevKeyDecoder {
public:
    // `dictationCode`: the evdev key code of the dictation key (KEY_*).
    explicit EvdevKeyDecoder(std::uint16_t dictationCode) : dictationCode_(dictationCode) {}

    void setDictationCode(std::uint16_t code) { dictationCode_ = code; }
    // Takes the next bytes read from the device; answers the key events they complete.
    std::vector<KeyEvent> feed(const char* data, std::size_t size);
    // Whether the last event of the dictation key was a press (or a repeat).
    bool dictationKeyDown() const { return down_; }

private:
    std::uint16_t dictationCode_;
    std::string pending_;
    bool down_ = false;
};

// The evdev key code of an XKB keysym name ("Control_R", "Pause", "F13") on the session's layout
// (XKB_DEFAULT_* or the system default); nullopt when the name or the layout has no such key.
std::optional<std::uint16_t> evdevCodeForKeyName(const std::string& keyName);

}  // namespace murmurly::platform
