#pragma once
// Keystrokes on GNOME through a mutter remote desktop session: each key goes as its keysym, and
// mutter finds the key and the level on the keyboard's layout. A character the layout has no key
// for is dropped by mutter without a word, so this poster types only the characters of the
// layout and says so before the first key: a text with others goes by the clipboard.

#include <cstdint>
#include <set>

#include "base/Log.h"
#include "platform/KeyEvents.h"

namespace murmurly::platform {

class MutterRemoteDesktop;

class RemoteDesktopKeystrokePoster : public KeystrokePoster {
public:
    // `layoutKeysyms`: the keysyms the layout types at its first two levels (layoutKeysyms()).
    RemoteDesktopKeystrokePoster(MutterRemoteDesktop& session, std::set<std::uint32_t> layoutKeysyms, LogFn log);

    // The keysyms of the session's layout (XKB_DEFAULT_* or the system default), as mutter has it
    // unless the user chose another input source.
    static std::set<std::uint32_t> layoutKeysyms();

    bool canCreateEvents() override;
    std::size_t prepare(const std::vector<KeyEventPair>& events) override;
    bool post(const KeyboardEvent& event) override;

    // Whether every character of `text` has a key on the layout.
    bool canType(const std::string& text) const;

private:
    bool tap(std::uint32_t keysym);

    MutterRemoteDesktop& session_;
    std::set<std::uint32_t> layout_;
    LogFn log_;
};

}  // namespace murmurly::platform
