#pragma once
// Synthetic keystrokes through the XTest extension. Every Character is typed as itself whatever
// the keyboard layout: keysyms the layout lacks are bound to spare keycodes, all of an edit's in
// one batch before its first key, and left bound until a later edit needs the keycodes again (a
// toolkit that reloads its keymap lazily would read keys typed before an unbinding with the
// keymap after it). Modifiers the user physically holds (the dictation key is one) are released
// through XTest first, or typed text would arrive as shortcuts. Events come from the XTest
// device, by which the system's monitors recognise them as its own.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/KeyEvents.h"

typedef struct _XDisplay Display;

namespace murmurly::platform {

class XTestKeystrokePoster : public KeystrokePoster {
public:
    explicit XTestKeystrokePoster(LogFn log = {});
    ~XTestKeystrokePoster() override;
    XTestKeystrokePoster(const XTestKeystrokePoster&) = delete;
    XTestKeystrokePoster& operator=(const XTestKeystrokePoster&) = delete;

    bool canCreateEvents() override;
    void prepare(const std::vector<KeyEventPair>& events) override;
    bool post(const KeyboardEvent& event) override;

    // How long the target gets to read the keys typed so far before spare keycodes are rebound
    // in the middle of a long edit.
    static constexpr int kRebindPauseMs = 150;

    // The number of keycodes free for binding on this keyboard.
    std::size_t spareKeycodeCount();
    // Whether the focused window belongs to a terminal emulator (pasting there takes Shift too).
    bool focusIsTerminal();

private:
    struct Key {
        unsigned keycode = 0;
        bool shift = false;
    };
    Display* display();
    void loadMapping();
    std::optional<Key> lookup(unsigned long keysym) const;
    std::optional<Key> lookupInLayout(unsigned long keysym) const;
    void bind(const std::vector<unsigned long>& keysyms);
    void releaseHeldModifiers();
    bool typeScalar(char32_t scalar);
    bool tap(unsigned keycode, bool down);
    unsigned keycodeFor(unsigned long keysym);

    LogFn log_;
    Display* display_ = nullptr;
    bool xtest_ = false;
    int minKeycode_ = 0;
    int maxKeycode_ = 0;
    int symsPerCode_ = 0;
    std::vector<unsigned long> mapping_;   // the layout, refreshed before each edit
    std::vector<unsigned> spare_;          // keycodes with no symbol at all in the layout
    std::map<unsigned, unsigned long> bound_;  // our bindings: keycode -> keysym
    std::deque<unsigned long> pending_;    // keysyms of the edit still to be typed
    std::vector<unsigned> heldModifiers_;  // pressed by us for a chord
};

}  // namespace murmurly::platform
