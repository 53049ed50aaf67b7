#pragma once
// The words previewed while the user speaks, as the user left them: when the user edits the
// preview (Backspace during the recording), `prefix` is the edited text and `tail` what was
// recognised after the edit, and the engine's final transcript is no longer used.

#include <string>

namespace murmurly {

struct LivePreviewDraft {
    std::string prefix;
    std::string tail;
    bool edited = false;

    void reset() { *this = LivePreviewDraft{}; }
};

}  // namespace murmurly
