#pragma once
// One system-wide shortcut (Alt+S for the STE rewrite): registered while its handle lives, its
// action run on the main queue whenever the user presses it in any application. Registration
// fails when another program holds the same shortcut.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace murmurly::platform {

struct HotKey {
    std::string keyName;          // an X keysym name: "s"
    std::uint64_t modifiers = 0;  // kOptionFlag, kCommandFlag, ... (KeyEvents.h)
};

// The shortcut stays registered while this lives.
class HotKeyRegistration {
public:
    virtual ~HotKeyRegistration() = default;
};

class GlobalHotKeys {
public:
    virtual ~GlobalHotKeys() = default;
    // nullptr when the shortcut cannot be had (taken by another program, no display).
    virtual std::unique_ptr<HotKeyRegistration> registerHotKey(const HotKey& key, std::function<void()> action) = 0;
};

}  // namespace murmurly::platform
