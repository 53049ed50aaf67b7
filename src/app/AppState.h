#pragma once

#include <cstdint>

namespace murmurly {

// The controller's dictation state.
enum class AppState : std::uint8_t { idle, recording, transcribing };

}  // namespace murmurly
