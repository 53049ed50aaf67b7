#pragma once
// A live typing run: interim words typed into the focused field while the user speaks. The
// controller holds one per dictation when live typing is on, feeds it every streaming update,
// polls it while a write waits for the host to show it, and the final delivery finishes it,
// repairs what it typed, falls back to a paste, or cancels it.
//
// Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "base/Completion.h"
#include "speech/LiveSpeechUpdate.h"

namespace murmurly {

class LiveTypingSession {
public:
    virtual ~LiveTypingSession() = default;

    // The streamed words are the delivery (a terminal, or a field the user edited while
    // speaking): the final text is not cleaned or rewritten, nor forced over the user's edit.
    virtual bool preservesStreamedText() const = 0;
    // The session only previews the words (in the HUD) and types nothing.
    virtual bool showsLivePreview() const = 0;
    // At least one write may have reached the field.
    virtual bool hasAttemptedInsertion() const = 0;
    // The largest token start (milliseconds of audio) the last write covered.
    virtual std::optional<double> lastAttemptedTokenStart() const = 0;
    // A write that may still land until this clock time (seconds).
    virtual std::optional<double> pendingInsertionUntil() const = 0;
    // The field can be read back, so a finish means the text was seen there.
    virtual bool canVerifyInsertion() const = 0;
    // The session waits for the host (a write to show, the field to settle): ask again shortly.
    virtual bool awaitingAcknowledgement() const = 0;
    // The final text may be pasted instead: the field is as the session found it.
    virtual bool canFallbackToPaste() = 0;
    virtual std::optional<std::string> pauseReason() const = 0;
    // Told once, when live typing stops for good.
    virtual void setOnPause(std::function<void()> onPause) = 0;

    virtual void checkTarget() = 0;
    virtual void receive(const speech::LiveSpeechUpdate& update) = 0;
    void receive(const std::string& text) { receive(speech::LiveSpeechUpdate{text, {}}); }
    // True when the final text is in the field (and, where it can be read, confirmed); false
    // while waiting (see awaitingAcknowledgement) or when live typing paused.
    virtual bool finish(const std::string& text) = 0;
    // Takes back what was typed; true when the field is as it was before the session.
    virtual bool cancel() = 0;
    // Rewrites the text this session typed into `text` in place, after a pause; `done` gets
    // whether the keys went out (at once, or later for a long edit).
    virtual void repairOwnedText(const std::string& text, Completion<bool> done) {
        (void)text;
        done(false);
    }
};

}  // namespace murmurly
