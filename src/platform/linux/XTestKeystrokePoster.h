#pragma once
// Synthetic keystrokes through the XTest extension. Every Character is typed as itself whatever
// the keyboard layout: keysyms the layout lacks are bound to spare keycodes by prepare(), in one
// batch for as many leading Characters as the spare keycodes hold, and left bound until a later
// preparation needs the keycodes again (a toolkit that reloads its keymap lazily would read keys
// typed before a rebinding with the keymap after it, so the caller lets the target show a batch
// before it prepares the next). Modifiers the user physically holds (the dictation key is one)
// are released through XTest first, or typed text would arrive as shortcuts. Events come from
// the XTest device, by which the system's monitors recognise them as its own. Nothing here
// waits. The connection is our own, beside Qt's: losing it is logged, the keystrokes in flight
// are reported as not posted, and the next call opens a new one; it never ends the app.

#include <cstdint>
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
    std::size_t prepare(const std::vector<KeyEventPair>& events) override;
    // A Character the layout lacks is posted only after prepare() readied it.
    bool post(const KeyboardEvent& event) override;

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
    void dropLostConnection();
    static void onConnectionLoss(Display* display, void* self);
    void loadMapping();
    std::optional<Key> lookup(unsigned long keysym) const;
    std::optional<Key> lookupInLayout(unsigned long keysym, int group) const;
    void bind(const std::vector<unsigned long>& keysyms);
    void releaseHeldModifiers();
    bool typeScalar(char32_t scalar);
    bool tap(unsigned keycode, bool down);
    unsigned keycodeFor(unsigned long keysym);

    LogFn log_;
    Display* display_ = nullptr;
    bool lost_ = false;  // display_ broke; it is dropped, never closed
    bool xtest_ = false;
    int minKeycode_ = 0;
    int maxKeycode_ = 0;
    int symsPerCode_ = 0;
    int group_ = 0;                        // the keyboard group (layout) in effect
    std::vector<unsigned long> mapping_;   // the layout, refreshed before each edit
    std::vector<unsigned> spare_;          // keycodes with no symbol at all in the layout
    std::map<unsigned, unsigned long> bound_;  // our bindings: keycode -> keysym
    std::vector<unsigned> heldModifiers_;  // pressed by us for a chord
};

}  // namespace murmurly::platform
