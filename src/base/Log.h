#pragma once
#include <functional>
#include <string>

namespace murmurly {
// Services outside the controller receive a log callback; it writes one plain line per call.
using LogFn = std::function<void(const std::string&)>;
}  // namespace murmurly
