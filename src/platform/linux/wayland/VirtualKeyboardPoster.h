#pragma once
// Keystrokes on wlroots compositors through the virtual-keyboard protocol. The keyboard carries
// the user's own layout (XKB_DEFAULT_* or the default), so shortcuts such as Ctrl+V mean in every
// toolkit what they mean on the real keyboard; characters the layout has no key for are put on
// keycodes the layout leaves empty, a batch at a time, and the compositor hands the grown keymap
// to the focused application before the keys that use it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/KeyEvents.h"

struct xkb_context;
struct xkb_keymap;
struct zwp_virtual_keyboard_v1;

namespace murmurly::platform {

class PostedReturns;
class WaylandClient;

class VirtualKeyboardPoster : public KeystrokePoster {
public:
    // `ownReturns`: told of each Return this keyboard releases (none: nobody asks).
    VirtualKeyboardPoster(WaylandClient& client, LogFn log, std::shared_ptr<PostedReturns> ownReturns = nullptr);
    ~VirtualKeyboardPoster() override;
    VirtualKeyboardPoster(const VirtualKeyboardPoster&) = delete;
    VirtualKeyboardPoster& operator=(const VirtualKeyboardPoster&) = delete;

    // The compositor offers the protocol and the keyboard is made (made at the first call).
    bool canCreateEvents() override;
    std::size_t prepare(const std::vector<KeyEventPair>& events) override;
    bool post(const KeyboardEvent& event) override;

    // Presses or releases the key of an XKB keysym of the layout (a dictation key bound in the
    // compositor, a modifier); false when the layout has no key for it.
    bool postKeysym(std::uint32_t keysym, bool down);
    // How many characters off the layout fit in one keymap.
    std::size_t spareKeyCount() const { return spares_.size(); }

private:
    struct Place {
        std::uint32_t keycode = 0;  // XKB keycode (evdev + 8)
        std::uint32_t mods = 0;     // the modifier mask that reaches the character's level
    };
    bool ensureKeyboard();
    bool uploadKeymap();
    std::uint32_t modsFor(std::uint64_t flags) const;
    std::uint32_t timestamp() const;
    bool sendKey(std::uint32_t keycode, std::uint32_t mods, bool down);
    // Where a character is typed from now: the layout, or a spare key of the current keymap.
    std::optional<Place> placeOf(char32_t c) const;
    bool makeReady(const std::u32string& scalars);

    WaylandClient& client_;
    LogFn log_;
    std::shared_ptr<PostedReturns> ownReturns_;
    xkb_context* context_ = nullptr;
    xkb_keymap* layout_ = nullptr;
    std::string layoutText_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    bool failed_ = false;
    std::map<char32_t, Place> onLayout_;
    std::vector<std::pair<std::uint32_t, std::string>> spares_;  // keycode, key name
    std::map<char32_t, std::uint32_t> onSpares_;                 // character -> spare keycode
    std::uint32_t shift_ = 0, control_ = 0, alt_ = 0, super_ = 0;
    std::uint32_t depressed_ = 0;
};

}  // namespace murmurly::platform
