#pragma once
// Keystrokes on KDE Plasma through KWin's fake input protocol (org_kde_kwin_fake_input). The
// protocol sends evdev key codes, which KWin reads through its own keymap: the keymap is taken
// from the compositor's keyboard, and a character is typed only when that keymap has a key for
// it (alone or with Shift). Anything else (Chinese, emoji, most accents) cannot be typed here, so
// the delivery pastes it instead. KWin takes the keys only after the app has authenticated, which
// a real install allows through the X-KDE-Wayland-Interfaces line of the desktop entry.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/Log.h"
#include "platform/KeyEvents.h"

struct org_kde_kwin_fake_input;
struct xkb_context;
struct xkb_keymap;

namespace murmurly::platform {

class WaylandClient;

class FakeInputPoster : public KeystrokePoster {
public:
    FakeInputPoster(WaylandClient& client, LogFn log);
    ~FakeInputPoster() override;
    FakeInputPoster(const FakeInputPoster&) = delete;
    FakeInputPoster& operator=(const FakeInputPoster&) = delete;

    bool canCreateEvents() override;
    // The leading pairs whose characters are all on the keymap.
    std::size_t prepare(const std::vector<KeyEventPair>& events) override;
    bool post(const KeyboardEvent& event) override;

    // Presses or releases the key of an XKB keysym of the keymap (a global shortcut, a modifier);
    // false when the keymap has no key for it.
    bool postKeysym(std::uint32_t keysym, bool down);
    // Whether every character of `text` can be typed.
    bool canType(const std::string& text);

    // Takes the keymap text the compositor gave its keyboard (the wl_keyboard listener).
    void takeKeymap(int fd, std::uint32_t size);

private:
    struct Place {
        std::uint32_t evdev = 0;
        bool shift = false;
    };
    bool ensureReady();
    void learnKeymap(xkb_keymap* keymap);
    std::optional<Place> placeOf(char32_t c) const;
    std::optional<std::uint32_t> keyOf(std::uint32_t keysym) const;
    bool key(std::uint32_t evdev, bool down);
    bool modifiers(std::uint64_t flags, bool down);

    WaylandClient& client_;
    LogFn log_;
    org_kde_kwin_fake_input* input_ = nullptr;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    bool tried_ = false;
    std::map<char32_t, Place> onLayout_;
};

}  // namespace murmurly::platform
