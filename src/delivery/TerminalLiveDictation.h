#pragma once
// Live typing into a field that cannot be read back (a terminal): the growing speech becomes
// keystrokes, a revision Backspaces over the changed tail and types the new one. Guarded only by
// the sink's focus and user-input checks; after the user types or moves the caret, what is on
// screen stays and only later speech is typed, after a short settle. Typed keys are never taken
// back or repaired.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/LiveTypingSession.h"
#include "delivery/TerminalTypingTarget.h"
#include "speech/LiveSpeechSegment.h"

namespace murmurly {

class TerminalLiveDictation : public LiveTypingSession, public std::enable_shared_from_this<TerminalLiveDictation> {
public:
    using Clock = std::function<double()>;
    // After the user's own edit nothing is typed for this long.
    static constexpr double editSettle = 0.2;

    // Tab, line breaks and paragraph separators become one space each; other control characters
    // are dropped. Typed dictation never presses Return in a terminal.
    static std::string safeText(std::string_view text);

    static std::shared_ptr<TerminalLiveDictation> create(std::unique_ptr<TerminalTextSink> sink, Clock now,
                                                         Clock audioTime);
    ~TerminalLiveDictation() override;

    bool preservesStreamedText() const override { return speech_.hasManualEdits(); }
    bool showsLivePreview() const override { return false; }
    bool hasAttemptedInsertion() const override { return attemptedWrite_; }
    std::optional<double> lastAttemptedTokenStart() const override { return lastAttemptedTokenStart_; }
    std::optional<double> pendingInsertionUntil() const override { return std::nullopt; }
    bool canVerifyInsertion() const override { return false; }
    bool awaitingAcknowledgement() const override;
    bool canFallbackToPaste() override { return false; }
    std::optional<std::string> pauseReason() const override { return pauseReason_; }
    void setOnPause(std::function<void()> onPause) override { onPause_ = std::move(onPause); }

    void checkTarget() override;
    void receive(const speech::LiveSpeechUpdate& update) override;
    using LiveTypingSession::receive;
    bool finish(const std::string& text) override;
    bool cancel() override;

    const std::string& inserted() const { return inserted_; }

private:
    TerminalLiveDictation(std::unique_ptr<TerminalTextSink> sink, Clock now, Clock audioTime);
    void userEdited();
    void flush(const std::string& text);
    void pause(const std::string& reason);
    void end();

    std::unique_ptr<TerminalTextSink> sink_;
    std::string inserted_;
    speech::LiveSpeechSegment speech_;
    Clock now_;
    Clock audioTime_;
    double resumeAfter_ = 0;
    bool ended_ = false;
    bool paused_ = false;
    bool attemptedWrite_ = false;
    // Keys of a write are still going out (a long non-ASCII text, in batches).
    bool writing_ = false;
    std::optional<double> lastAttemptedTokenStart_;
    std::optional<std::string> pauseReason_;
    std::function<void()> onPause_;
};

}  // namespace murmurly
