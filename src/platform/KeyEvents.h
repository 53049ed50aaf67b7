#pragma once
// Keyboard and mouse events in one vocabulary for the whole system: virtual key codes and
// modifier flags of the ANSI Mac layout (the codes the delivery logic is written in), translated
// by each backend to and from its own keyboard. Posting synthetic keystrokes and watching the
// user's own input both go through here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace murmurly::platform {

// The marker carried by every event this system posts (the ASCII bytes "MURMLIVE", most
// significant first). Monitors ignore events that carry it.
inline constexpr std::int64_t kSyntheticEventMarker = 0x4D55524D4C495645;

// Modifier flags.
inline constexpr std::uint64_t kShiftFlag = 0x20000;
inline constexpr std::uint64_t kControlFlag = 0x40000;
inline constexpr std::uint64_t kOptionFlag = 0x80000;
inline constexpr std::uint64_t kCommandFlag = 0x100000;

// Virtual key codes.
namespace keycode {
inline constexpr std::uint16_t A = 0;  // with a Unicode string: "type this text"
inline constexpr std::uint16_t V = 9;
inline constexpr std::uint16_t Return = 36;
inline constexpr std::uint16_t Tab = 48;
inline constexpr std::uint16_t Delete = 51;  // Backspace
inline constexpr std::uint16_t Escape = 53;
inline constexpr std::uint16_t KeypadEnter = 76;
inline constexpr std::uint16_t Home = 115;
inline constexpr std::uint16_t PageUp = 116;
inline constexpr std::uint16_t ForwardDelete = 117;
inline constexpr std::uint16_t End = 119;
inline constexpr std::uint16_t PageDown = 121;
inline constexpr std::uint16_t LeftArrow = 123;
inline constexpr std::uint16_t RightArrow = 124;
inline constexpr std::uint16_t DownArrow = 125;
inline constexpr std::uint16_t UpArrow = 126;
}  // namespace keycode

// A keystroke to post. With `characters` set, the key types exactly that text whatever the
// keyboard layout.
struct KeyboardEvent {
    std::uint16_t keyCode = 0;
    bool keyDown = true;
    std::uint64_t flags = 0;
    std::string characters;  // UTF-8
    std::int64_t userData = 0;
    bool operator==(const KeyboardEvent&) const = default;
};

struct KeyEventPair {
    KeyboardEvent down;
    KeyboardEvent up;
    bool operator==(const KeyEventPair&) const = default;
};

// Event types, numbered as the bits of a monitor's event mask.
enum class InputEventType : int {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    keyDown = 10,
    keyUp = 11,
    scrollWheel = 22,
    otherMouseDown = 25,
    other = 63,
};

constexpr std::uint64_t eventMaskBit(InputEventType type) { return std::uint64_t{1} << static_cast<int>(type); }

// An event seen by a global monitor.
struct InputEvent {
    InputEventType type = InputEventType::other;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    std::string characters;  // UTF-8; what the key types, empty for function and navigation keys
    std::int64_t userData = 0;  // kSyntheticEventMarker for the system's own events
};

class KeystrokePoster {
public:
    virtual ~KeystrokePoster() = default;
    // Whether an event source can be made right now (a display connection, the XTest extension).
    virtual bool canCreateEvents() = 0;
    // Readies the keyboard for the leading pairs of `events` (the rest of an edit), all at once,
    // and answers how many of them may be posted now; 0 when not even the first can be. Preparing
    // again may take back what the previous preparation set up: the caller posts the ready pairs
    // and lets the target show them before it prepares the rest.
    virtual std::size_t prepare(const std::vector<KeyEventPair>& events) { return events.size(); }
    // Posts one event to the system's input stream; false when it could not be posted.
    virtual bool post(const KeyboardEvent& event) = 0;
};

// A global monitor stays installed while its handle lives.
class InputMonitorHandle {
public:
    virtual ~InputMonitorHandle() = default;
};

class GlobalInputMonitor {
public:
    using Handler = std::function<void(const InputEvent&)>;
    virtual ~GlobalInputMonitor() = default;
    // Delivers the events whose type bit is in `mask` on the main queue; nullptr when the monitor
    // cannot be installed.
    virtual std::unique_ptr<InputMonitorHandle> addGlobalMonitor(std::uint64_t mask, Handler handler) = 0;
};

}  // namespace murmurly::platform
