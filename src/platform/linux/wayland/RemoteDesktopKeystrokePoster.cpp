#include "platform/linux/wayland/RemoteDesktopKeystrokePoster.h"

#include <xkbcommon/xkbcommon.h>

#include <array>

#include "base/Unicode.h"
#include "platform/linux/wayland/KeyCodeKeysyms.h"
#include "platform/linux/wayland/MutterRemoteDesktop.h"

namespace murmurly::platform {

namespace {

// The modifiers of a shortcut, pressed in this order and released in reverse; Ctrl stands in for
// Command, Super for Control.
constexpr std::array<std::pair<std::uint64_t, std::uint32_t>, 4> kModifiers = {{
    {kCommandFlag, XKB_KEY_Control_L},
    {kControlFlag, XKB_KEY_Super_L},
    {kOptionFlag, XKB_KEY_Alt_L},
    {kShiftFlag, XKB_KEY_Shift_L},
}};

}  // namespace

RemoteDesktopKeystrokePoster::RemoteDesktopKeystrokePoster(MutterRemoteDesktop& session,
                                                           std::set<std::uint32_t> layoutKeysyms, LogFn log)
    : session_(session), layout_(std::move(layoutKeysyms)), log_(std::move(log)) {}

std::set<std::uint32_t> RemoteDesktopKeystrokePoster::layoutKeysyms() {
    std::set<std::uint32_t> out;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return out;
    xkb_rule_names names{};
    if (xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
        for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
            const xkb_level_index_t levels = std::min<xkb_level_index_t>(xkb_keymap_num_levels_for_key(keymap, key, 0), 2);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, &syms) == 1) out.insert(syms[0]);
            }
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return out;
}

bool RemoteDesktopKeystrokePoster::canCreateEvents() { return session_.ensureSession(); }

bool RemoteDesktopKeystrokePoster::canType(const std::string& text) const {
    for (char32_t c : unicode::toScalars(text)) {
        if (!layout_.count(keysymForScalar(c))) return false;
    }
    return true;
}

std::size_t RemoteDesktopKeystrokePoster::prepare(const std::vector<KeyEventPair>& events) {
    if (!session_.ensureSession()) return 0;
    std::size_t ready = 0;
    while (ready < events.size() && canType(events[ready].down.characters)) ++ready;
    return ready;
}

bool RemoteDesktopKeystrokePoster::tap(std::uint32_t keysym) {
    return session_.notifyKeysym(keysym, true) && session_.notifyKeysym(keysym, false);
}

bool RemoteDesktopKeystrokePoster::post(const KeyboardEvent& event) {
    if (!session_.ensureSession()) return false;
    if (!event.characters.empty()) {
        // A grapheme of several scalars goes out key by key on the down event.
        if (!canType(event.characters)) return false;
        if (!event.keyDown) return true;
        for (char32_t c : unicode::toScalars(event.characters)) {
            if (!tap(keysymForScalar(c))) return false;
        }
        return true;
    }
    const std::uint32_t sym = keysymForKeyCode(event.keyCode);
    if (sym == XKB_KEY_NoSymbol) return false;
    bool ok = true;
    if (event.keyDown) {
        for (auto [flag, modifier] : kModifiers) {
            if (event.flags & flag) ok = session_.notifyKeysym(modifier, true) && ok;
        }
        return session_.notifyKeysym(sym, true) && ok;
    }
    ok = session_.notifyKeysym(sym, false);
    for (auto it = kModifiers.rbegin(); it != kModifiers.rend(); ++it) {
        if (event.flags & it->first) ok = session_.notifyKeysym(it->second, false) && ok;
    }
    return ok;
}

}  // namespace murmurly::platform
