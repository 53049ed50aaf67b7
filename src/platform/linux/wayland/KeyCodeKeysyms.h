#pragma once
// The XKB keysym of each virtual key code the delivery logic posts (the ANSI Mac layout's), and of
// each character, for the Wayland keyboards that find the key on a layout by its symbol.

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <cstdint>
#include <utility>

#include "platform/KeyEvents.h"

namespace murmurly::platform {

// The ANSI key codes of the letters, digits and punctuation, by their unshifted character.
inline constexpr std::array<std::pair<std::uint16_t, char>, 48> kAnsiKeys = {{
    {0, 'a'},  {1, 's'},  {2, 'd'},  {3, 'f'},  {4, 'h'},  {5, 'g'},  {6, 'z'},  {7, 'x'},  {8, 'c'},  {9, 'v'},
    {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {16, 'y'}, {17, 't'}, {18, '1'}, {19, '2'}, {20, '3'},
    {21, '4'}, {22, '6'}, {23, '5'}, {24, '='}, {25, '9'}, {26, '7'}, {27, '-'}, {28, '8'}, {29, '0'}, {30, ']'},
    {31, 'o'}, {32, 'u'}, {33, '['}, {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {39, '\''}, {40, 'k'}, {41, ';'},
    {42, '\\'}, {43, ','}, {44, '/'}, {45, 'n'}, {46, 'm'}, {47, '.'}, {49, ' '}, {50, '`'},
}};

inline std::uint32_t keysymForKeyCode(std::uint16_t code) {
    switch (code) {
        case keycode::Return: return XKB_KEY_Return;
        case keycode::Tab: return XKB_KEY_Tab;
        case keycode::Delete: return XKB_KEY_BackSpace;
        case keycode::Escape: return XKB_KEY_Escape;
        case keycode::KeypadEnter: return XKB_KEY_KP_Enter;
        case keycode::Home: return XKB_KEY_Home;
        case keycode::PageUp: return XKB_KEY_Page_Up;
        case keycode::ForwardDelete: return XKB_KEY_Delete;
        case keycode::End: return XKB_KEY_End;
        case keycode::PageDown: return XKB_KEY_Page_Down;
        case keycode::LeftArrow: return XKB_KEY_Left;
        case keycode::RightArrow: return XKB_KEY_Right;
        case keycode::DownArrow: return XKB_KEY_Down;
        case keycode::UpArrow: return XKB_KEY_Up;
        default: break;
    }
    for (auto [mac, c] : kAnsiKeys) {
        if (mac == code) return c == ' ' ? XKB_KEY_space : static_cast<xkb_keysym_t>(c);
    }
    return XKB_KEY_NoSymbol;
}

// The keysym that types a character: Latin-1 as itself, the rest as a Unicode keysym.
inline std::uint32_t keysymForScalar(char32_t c) {
    if (c == U'\n') return XKB_KEY_Return;
    if (c == U'\t') return XKB_KEY_Tab;
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
    return 0x01000000U | c;
}

}  // namespace murmurly::platform
