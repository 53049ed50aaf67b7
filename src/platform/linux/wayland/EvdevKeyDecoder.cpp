#include "platform/linux/wayland/EvdevKeyDecoder.h"

#include <linux/input.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

namespace murmurly::platform {

namespace {

constexpr std::int32_t kReleased = 0;
constexpr std::int32_t kRepeated = 2;
// XKB numbers keys eight above evdev.
constexpr xkb_keycode_t kXkbOffset = 8;

}  // namespace

std::vector<KeyEvent> EvdevKeyDecoder::feed(const char* data, std::size_t size) {
    pending_.append(data, size);
    std::vector<KeyEvent> out;
    std::size_t at = 0;
    for (; at + sizeof(input_event) <= pending_.size(); at += sizeof(input_event)) {
        input_event e;
        std::memcpy(&e, pending_.data() + at, sizeof e);
        if (e.type != EV_KEY) continue;
        KeyEvent k;
        if (e.code == dictationCode_) {
            k.key = KeyEvent::Key::Dictation;
            down_ = e.value != kReleased;
        } else if (e.code == KEY_ENTER) {
            k.key = KeyEvent::Key::Return;
        } else if (e.code == KEY_KPENTER) {
            k.key = KeyEvent::Key::KeypadEnter;
        } else {
            continue;
        }
        k.down = e.value != kReleased;
        k.isRepeat = e.value == kRepeated;
        k.timestamp = static_cast<double>(e.input_event_sec) + static_cast<double>(e.input_event_usec) / 1e6;
        out.push_back(k);
    }
    pending_.erase(0, at);
    return out;
}

std::optional<std::uint16_t> evdevCodeForKeyName(const std::string& keyName) {
    const xkb_keysym_t sym = xkb_keysym_from_name(keyName.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return std::nullopt;
    std::optional<std::uint16_t> code;
    xkb_rule_names names{};
    if (xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
        for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap) && !code; ++key) {
            const xkb_keysym_t* syms = nullptr;
            if (key >= kXkbOffset && xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms) == 1 && syms[0] == sym)
                code = static_cast<std::uint16_t>(key - kXkbOffset);
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return code;
}

}  // namespace murmurly::platform
