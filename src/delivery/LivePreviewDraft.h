#pragma once
// The words previewed (in the HUD) while nothing is typed into the field, as the user left them.
// Backspace during the recording edits the preview: what remains becomes `prefix`, and only speech
// that starts after the edit is appended (`tail`). An edited draft replaces the engine's final
// transcript.

#include <string>

#include "speech/LiveSpeechSegment.h"

namespace murmurly {

class LivePreviewDraft {
public:
    enum class Deletion { character, word, all };

    // The part the user edited.
    std::string prefix;
    speech::LiveSpeechSegment speech;

    void receive(const speech::LiveSpeechUpdate& update) { speech.receive(update); }
    // The speech after the edit (all of it before any edit).
    std::string tail() const { return speech.text(); }
    bool edited() const { return speech.hasManualEdits(); }
    // What the preview shows.
    std::string text() const;
    // Deletes at the end of the preview; false when it was already empty.
    bool remove(Deletion kind);
    void reset() { *this = LivePreviewDraft{}; }
};

}  // namespace murmurly
