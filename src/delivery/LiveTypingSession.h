#pragma once
// A live typing run: interim words typed into the focused field while the user speaks. The
// controller creates one per dictation when live typing is on; the transcript pipeline finishes
// it (or cancels it) with the final text.

namespace murmurly {

class LiveTypingSession {
public:
    virtual ~LiveTypingSession() = default;
    // Stops typing and takes back what was typed; false when text it typed cannot be taken back.
    virtual bool cancel() = 0;
    // The streamed words are the delivery (a terminal): the final text is not cleaned or rewritten.
    virtual bool preservesStreamedText() const = 0;
    // The session only previews the words (in the HUD) and types nothing.
    virtual bool showsLivePreview() const = 0;
};

}  // namespace murmurly
