#include "platform/linux/wayland/FakeInputPoster.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "base/Unicode.h"
#include "fake-input-client-protocol.h"
#include "platform/linux/wayland/KeyCodeKeysyms.h"
#include "platform/linux/wayland/WaylandClient.h"

namespace murmurly::platform {

namespace {

// keyboard_key came with version 4.
constexpr std::uint32_t kFakeInputVersion = 4;
constexpr std::uint32_t kPressed = 1;
constexpr std::uint32_t kReleased = 0;
// XKB key codes are evdev's plus 8.
constexpr std::uint32_t kXkbOffset = 8;

void keymapEvent(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) static_cast<FakeInputPoster*>(data)->takeKeymap(fd, size);
    ::close(fd);
}
void enterEvent(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void leaveEvent(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void keyEvent(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void modifiersEvent(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
// A seat bound at version 4 or later sends repeat_info too: a missing handler would be called as null.
void repeatInfoEvent(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener = {keymapEvent, enterEvent, leaveEvent, keyEvent, modifiersEvent,
                                                repeatInfoEvent};

}  // namespace

FakeInputPoster::FakeInputPoster(WaylandClient& client, LogFn log) : client_(client), log_(std::move(log)) {}

FakeInputPoster::~FakeInputPoster() {
    if (input_) {
        org_kde_kwin_fake_input_destroy(input_);
        client_.flush();
    }
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

bool FakeInputPoster::canCreateEvents() { return ensureReady(); }

void FakeInputPoster::takeKeymap(int fd, std::uint32_t size) {
    if (keymap_ || !context_ || size == 0) return;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return;
    // The text ends with a NUL within `size`.
    keymap_ = xkb_keymap_new_from_string(context_, static_cast<const char*>(map), XKB_KEYMAP_FORMAT_TEXT_V1,
                                         XKB_KEYMAP_COMPILE_NO_FLAGS);
    ::munmap(map, size);
}

bool FakeInputPoster::ensureReady() {
    if (input_ && keymap_) return client_.connected();
    if (tried_ || !client_.connected()) return false;
    tried_ = true;
    input_ = static_cast<org_kde_kwin_fake_input*>(client_.bind(org_kde_kwin_fake_input_interface, kFakeInputVersion));
    if (!input_) return false;
    if (org_kde_kwin_fake_input_get_version(input_) < kFakeInputVersion) {
        if (log_) log_("Typing: KWin's fake input is too old to send keys (version 4 needed)");
        return false;
    }
    org_kde_kwin_fake_input_authenticate(input_, "Murmurly", "Types and pastes dictated text");
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context_) return false;
    // The keymap the compositor reads our key codes with.
    if (client_.seat()) {
        wl_keyboard* keyboard = wl_seat_get_keyboard(client_.seat());
        wl_keyboard_add_listener(keyboard, &kKeyboardListener, this);
        client_.roundtrip();
        wl_keyboard_destroy(keyboard);
    }
    if (!keymap_) {
        // No keyboard on the seat yet: the session's layout, as the compositor would compile it.
        xkb_rule_names names{};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (log_) log_("Typing: KWin did not give its keymap; typing with the session's default layout");
    }
    if (!keymap_) {
        if (log_) log_("Typing: the keyboard layout could not be compiled (xkbcommon); nothing can be typed");
        return false;
    }
    learnKeymap(keymap_);
    return client_.roundtrip();
}

void FakeInputPoster::learnKeymap(xkb_keymap* keymap) {
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap), max = xkb_keymap_max_keycode(keymap);
    // The first layout group, from each key's lowest level: the plain key, then Shift.
    for (xkb_keycode_t key = std::max<xkb_keycode_t>(min, kXkbOffset); key <= max; ++key) {
        if (xkb_keymap_num_layouts_for_key(keymap, key) == 0) continue;
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, &syms) != 1) continue;
            const std::uint32_t c = xkb_keysym_to_utf32(syms[0]);
            if (c == 0 || onLayout_.count(c)) continue;
            xkb_mod_mask_t mask = 0;
            if (level > 0 && xkb_keymap_key_get_mods_for_level(keymap, key, 0, level, &mask, 1) != 1) continue;
            if (mask != 0 && mask != (1U << shift)) continue;
            onLayout_[c] = {key - kXkbOffset, mask != 0};
        }
    }
}

std::optional<FakeInputPoster::Place> FakeInputPoster::placeOf(char32_t c) const {
    if (c == U'\n') c = U'\r';  // Return types the line break
    if (auto it = onLayout_.find(c); it != onLayout_.end()) return it->second;
    return std::nullopt;
}

std::optional<std::uint32_t> FakeInputPoster::keyOf(std::uint32_t keysym) const {
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_), max = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t key = std::max<xkb_keycode_t>(min, kXkbOffset); key <= max; ++key) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, key, 0, 0, &syms) == 1 && syms[0] == keysym)
            return key - kXkbOffset;
    }
    return std::nullopt;
}

bool FakeInputPoster::canType(const std::string& text) {
    if (!ensureReady()) return false;
    for (char32_t c : unicode::toScalars(text)) {
        if (!placeOf(c)) return false;
    }
    return true;
}

std::size_t FakeInputPoster::prepare(const std::vector<KeyEventPair>& events) {
    if (!ensureReady()) return 0;
    std::size_t ready = 0;
    for (const auto& pair : events) {
        const bool typeable = pair.down.characters.empty() ? keysymForKeyCode(pair.down.keyCode) != XKB_KEY_NoSymbol
                                                           : canType(pair.down.characters);
        if (!typeable) break;
        ++ready;
    }
    return ready;
}

bool FakeInputPoster::key(std::uint32_t evdev, bool down) {
    org_kde_kwin_fake_input_keyboard_key(input_, evdev, down ? kPressed : kReleased);
    return client_.flush();
}

bool FakeInputPoster::modifiers(std::uint64_t flags, bool down) {
    bool ok = true;
    // Ctrl stands in for Command, Super for Control.
    const std::pair<std::uint64_t, std::uint32_t> keys[] = {
        {kCommandFlag, KEY_LEFTCTRL}, {kShiftFlag, KEY_LEFTSHIFT}, {kOptionFlag, KEY_LEFTALT}, {kControlFlag, KEY_LEFTMETA}};
    for (const auto& [flag, evdev] : keys) {
        if (flags & flag) ok = key(evdev, down) && ok;
    }
    return ok;
}

bool FakeInputPoster::post(const KeyboardEvent& event) {
    if (!ensureReady()) return false;
    if (!event.characters.empty()) {
        if (!canType(event.characters)) return false;
        // Typed whole on the down event; the up event has nothing left to do.
        if (!event.keyDown) return true;
        for (char32_t c : unicode::toScalars(event.characters)) {
            const Place place = *placeOf(c);
            if (place.shift && !key(KEY_LEFTSHIFT, true)) return false;
            if (!key(place.evdev, true) || !key(place.evdev, false)) return false;
            if (place.shift && !key(KEY_LEFTSHIFT, false)) return false;
        }
        return true;
    }
    const std::uint32_t sym = keysymForKeyCode(event.keyCode);
    if (sym == XKB_KEY_NoSymbol) return false;
    const auto evdev = keyOf(sym);
    if (!evdev) return false;
    // A shortcut: its modifiers go down before the key and come up after it.
    if (event.keyDown) return modifiers(event.flags, true) && key(*evdev, true);
    return key(*evdev, false) && modifiers(event.flags, false);
}

bool FakeInputPoster::postKeysym(std::uint32_t keysym, bool down) {
    if (!ensureReady()) return false;
    const auto evdev = keyOf(keysym);
    return evdev && key(*evdev, down);
}

}  // namespace murmurly::platform
