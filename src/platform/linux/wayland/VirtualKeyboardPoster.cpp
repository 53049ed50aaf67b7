#include "platform/linux/wayland/VirtualKeyboardPoster.h"

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <set>

#include "base/Unicode.h"
#include "platform/linux/wayland/KeyCodeKeysyms.h"
#include "platform/linux/wayland/PostedReturns.h"
#include "platform/linux/wayland/WaylandClient.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace murmurly::platform {

namespace {

constexpr std::uint32_t kPressed = WL_KEYBOARD_KEY_STATE_PRESSED;
constexpr std::uint32_t kReleased = WL_KEYBOARD_KEY_STATE_RELEASED;

std::string hexKeysym(xkb_keysym_t sym) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", sym);
    return buf;
}

// Inserts `lines` before the closing "};" of the keymap's section that starts with `section`.
bool insertIntoSection(std::string& keymap, const std::string& section, const std::string& lines) {
    const auto start = keymap.find(section);
    if (start == std::string::npos) return false;
    // Sections close with "\n};" at the start of a line; inner blocks are indented.
    const auto end = keymap.find("\n};", start);
    if (end == std::string::npos) return false;
    keymap.insert(end + 1, lines);
    return true;
}

}  // namespace

VirtualKeyboardPoster::VirtualKeyboardPoster(WaylandClient& client, LogFn log, std::shared_ptr<PostedReturns> ownReturns)
    : client_(client), log_(std::move(log)), ownReturns_(std::move(ownReturns)) {}

VirtualKeyboardPoster::~VirtualKeyboardPoster() {
    if (keyboard_) {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        client_.flush();
    }
    if (layout_) xkb_keymap_unref(layout_);
    if (context_) xkb_context_unref(context_);
}

bool VirtualKeyboardPoster::canCreateEvents() { return ensureKeyboard(); }

bool VirtualKeyboardPoster::ensureKeyboard() {
    if (keyboard_) return client_.connected();
    if (failed_ || !client_.connected() || !client_.virtualKeyboardManager() || !client_.seat()) return false;
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Empty names: the XKB_DEFAULT_RULES/MODEL/LAYOUT/VARIANT/OPTIONS of the session, else the
    // system default (as the compositor itself does).
    xkb_rule_names names{};
    layout_ = context_ ? xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!layout_) {
        failed_ = true;
        if (log_) log_("Typing: the keyboard layout could not be compiled (xkbcommon); nothing can be typed");
        return false;
    }
    char* text = xkb_keymap_get_as_string(layout_, XKB_KEYMAP_FORMAT_TEXT_V1);
    layoutText_ = text ? text : "";
    std::free(text);
    shift_ = 1U << xkb_keymap_mod_get_index(layout_, XKB_MOD_NAME_SHIFT);
    control_ = 1U << xkb_keymap_mod_get_index(layout_, XKB_MOD_NAME_CTRL);
    alt_ = 1U << xkb_keymap_mod_get_index(layout_, XKB_MOD_NAME_ALT);
    super_ = 1U << xkb_keymap_mod_get_index(layout_, XKB_MOD_NAME_LOGO);

    // Every character of the first layout group, from its lowest level; keys without any symbol
    // are the spares.
    const xkb_keycode_t min = xkb_keymap_min_keycode(layout_), max = xkb_keymap_max_keycode(layout_);
    for (xkb_keycode_t key = min; key <= max && key < 256; ++key) {
        const char* name = xkb_keymap_key_get_name(layout_, key);
        if (!name) continue;
        if (xkb_keymap_num_layouts_for_key(layout_, key) == 0) {
            // Evdev keycodes below 8+248 all reach clients; keep clear of the first few.
            if (key > 8 + 10) spares_.emplace_back(key, name);
            continue;
        }
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(layout_, key, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(layout_, key, 0, level, &syms) != 1) continue;
            const std::uint32_t c = xkb_keysym_to_utf32(syms[0]);
            if (c == 0 || onLayout_.count(c)) continue;
            xkb_mod_mask_t mask = 0;
            if (level > 0 && xkb_keymap_key_get_mods_for_level(layout_, key, 0, level, &mask, 1) != 1) continue;
            onLayout_[c] = {key, mask};
        }
    }
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(client_.virtualKeyboardManager(), client_.seat());
    if (!uploadKeymap()) {
        failed_ = true;
        return false;
    }
    return client_.roundtrip();
}

bool VirtualKeyboardPoster::uploadKeymap() {
    std::string keymap = layoutText_;
    if (!onSpares_.empty()) {
        std::string symbols;
        for (const auto& [c, key] : onSpares_) {
            for (const auto& [code, name] : spares_) {
                if (code == key) symbols += "    key <" + name + "> { [ " + hexKeysym(keysymForScalar(c)) + " ] };\n";
            }
        }
        if (!insertIntoSection(keymap, "xkb_symbols", symbols)) {
            if (log_) log_("Typing: the keyboard layout has no symbols section; other characters cannot be typed");
            return false;
        }
    }
    const std::size_t size = keymap.size() + 1;
    const int fd = memfd_create("murmurly-keymap", MFD_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, keymap.c_str(), size) == static_cast<ssize_t>(size);
    if (written) zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    ::close(fd);
    return written && client_.flush();
}

std::optional<VirtualKeyboardPoster::Place> VirtualKeyboardPoster::placeOf(char32_t c) const {
    if (c == U'\n') c = U'\r';  // Return types the line break
    if (auto it = onLayout_.find(c); it != onLayout_.end()) return it->second;
    if (c == U'\r') {
        for (const auto& [ch, place] : onLayout_) {
            if (ch == U'\r') return place;
        }
    }
    if (auto it = onSpares_.find(c); it != onSpares_.end()) return Place{it->second, 0};
    return std::nullopt;
}

bool VirtualKeyboardPoster::makeReady(const std::u32string& scalars) {
    // The characters that need a spare key, in order of appearance.
    std::vector<char32_t> wanted;
    std::set<char32_t> seen;
    for (char32_t c : scalars) {
        const char32_t k = c == U'\n' ? U'\r' : c;
        if (onLayout_.count(k) || seen.count(c)) continue;
        seen.insert(c);
        wanted.push_back(c);
    }
    bool allThere = true;
    for (char32_t c : wanted) allThere = allThere && onSpares_.count(c);
    if (allThere) return true;
    if (wanted.size() > spares_.size()) return false;
    onSpares_.clear();
    for (std::size_t i = 0; i < wanted.size(); ++i) onSpares_[wanted[i]] = spares_[i].first;
    return uploadKeymap() && client_.roundtrip();
}

std::size_t VirtualKeyboardPoster::prepare(const std::vector<KeyEventPair>& events) {
    if (!ensureKeyboard()) return 0;
    // The longest run of leading pairs whose characters fit on the spare keys together.
    std::u32string scalars;
    std::set<char32_t> extra;
    std::size_t ready = 0;
    for (const auto& pair : events) {
        const std::u32string these = unicode::toScalars(pair.down.characters);
        std::set<char32_t> more = extra;
        for (char32_t c : these) {
            if (!onLayout_.count(c == U'\n' ? U'\r' : c)) more.insert(c);
        }
        if (more.size() > spares_.size()) break;
        extra = std::move(more);
        scalars += these;
        ++ready;
    }
    if (ready == 0) return 0;
    return makeReady(scalars) ? ready : 0;
}

std::uint32_t VirtualKeyboardPoster::modsFor(std::uint64_t flags) const {
    std::uint32_t mods = 0;
    if (flags & kShiftFlag) mods |= shift_;
    if (flags & kCommandFlag) mods |= control_;  // Ctrl stands in for Command
    if (flags & kControlFlag) mods |= super_;
    if (flags & kOptionFlag) mods |= alt_;
    return mods;
}

std::uint32_t VirtualKeyboardPoster::timestamp() const {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool VirtualKeyboardPoster::sendKey(std::uint32_t keycode, std::uint32_t mods, bool down) {
    if (down && mods != depressed_) {
        zwp_virtual_keyboard_v1_modifiers(keyboard_, mods, 0, 0, 0);
        depressed_ = mods;
    }
    zwp_virtual_keyboard_v1_key(keyboard_, timestamp(), keycode - 8, down ? kPressed : kReleased);
    // A plain Return released here runs sway's Return binding as the user's would.
    if (!down && depressed_ == 0 && ownReturns_) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(layout_, keycode, 0, 0, &syms) >= 1 &&
            (syms[0] == XKB_KEY_Return || syms[0] == XKB_KEY_KP_Enter))
            ownReturns_->posted();
    }
    if (!down && depressed_ != 0) {
        zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
        depressed_ = 0;
    }
    return client_.flush();
}

bool VirtualKeyboardPoster::post(const KeyboardEvent& event) {
    if (!ensureKeyboard()) return false;
    if (!event.characters.empty()) {
        const std::u32string scalars = unicode::toScalars(event.characters);
        if (!makeReady(scalars)) return false;
        // A grapheme of several scalars (an emoji with its modifiers) is typed scalar by scalar on
        // the down event; the up event has nothing left to do.
        if (!event.keyDown) return true;
        for (char32_t c : scalars) {
            const auto place = placeOf(c);
            if (!place) return false;
            if (!sendKey(place->keycode, place->mods, true) || !sendKey(place->keycode, place->mods, false)) return false;
        }
        return true;
    }
    const xkb_keysym_t sym = keysymForKeyCode(event.keyCode);
    if (sym == XKB_KEY_NoSymbol) return false;
    const auto place = placeOf(xkb_keysym_to_utf32(sym) ? xkb_keysym_to_utf32(sym) : 0);
    std::optional<Place> where = place;
    if (!where) {
        // Keys that type nothing (arrows, Home): find the key by its symbol.
        const xkb_keycode_t min = xkb_keymap_min_keycode(layout_), max = xkb_keymap_max_keycode(layout_);
        for (xkb_keycode_t key = min; key <= max && !where; ++key) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(layout_, key, 0, 0, &syms) == 1 && syms[0] == sym) where = Place{key, 0};
        }
    }
    if (!where) return false;
    // A shortcut takes the key at its base level with the event's own modifiers.
    const std::uint32_t mods = event.flags ? modsFor(event.flags) : where->mods;
    return sendKey(where->keycode, mods, event.keyDown);
}

bool VirtualKeyboardPoster::postKeysym(std::uint32_t keysym, bool down) {
    if (!ensureKeyboard()) return false;
    const xkb_keycode_t min = xkb_keymap_min_keycode(layout_), max = xkb_keymap_max_keycode(layout_);
    for (xkb_keycode_t key = min; key <= max; ++key) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(layout_, key, 0, 0, &syms) == 1 && syms[0] == keysym)
            return sendKey(key, 0, down);
    }
    return false;
}

}  // namespace murmurly::platform
