#pragma once
// The Backspace tap on X11: a passive grab of BackSpace on the root window in synchronous keyboard
// mode (with Ctrl, Alt and Ctrl+Shift, each also with Caps Lock and Num Lock), on a connection of
// its own. A press the handler keeps is swallowed (the keyboard thaws and the release goes with
// the grab); any other is replayed to the focused window, so the user's editor still gets it. The
// grab is released when the tap is dropped.

#include <memory>

#include "platform/BackspaceTap.h"

namespace murmurly::platform {

class X11BackspaceTaps : public BackspaceTaps {
public:
    std::unique_ptr<BackspaceTap> start(Handler handler) override;
};

}  // namespace murmurly::platform
