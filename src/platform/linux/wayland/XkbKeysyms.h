#pragma once
// The XKB keysyms of the system's key codes and of characters, for the backends that post
// keysyms or build keymaps.

#include <cstdint>

namespace murmurly::platform {

// The keysym of a key code of KeyEvents.h at its base level (0: none).
std::uint32_t keysymForKeyCode(std::uint16_t code);
// The keysym that types a character: Latin-1 as itself, the rest as a Unicode keysym.
std::uint32_t keysymForScalar(char32_t c);

}  // namespace murmurly::platform
