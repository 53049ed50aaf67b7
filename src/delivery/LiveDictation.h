#pragma once
// Constants and checks shared by the live dictation sessions and paste verification.

#include "delivery/LiveTextEditor.h"

namespace murmurly {

struct LiveDictation {
    // How long a host has to show a write (or a paste) in its field.
    static constexpr double acknowledgementTimeout = 3.0;

    // The same edit, except that one text carries one extra trailing "\n".
    static bool sameEditWithTrailingLineBreak(const LiveTextSnapshot& a, const LiveTextSnapshot& b);
};

}  // namespace murmurly
