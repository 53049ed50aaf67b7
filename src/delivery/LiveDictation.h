#pragma once
// Live typing into an ordinary text field that can be read back. The session owns a span of the
// field that starts at an anchor (the caret or selection at the start, or the caret after the
// user's own edit), keeps a model of what the field must hold, writes only the difference between
// what it typed and what the recogniser now says, waits until a reading of the field shows each
// write, and pauses for good at the first sign that the field is not as it believes.
//
// Writes are asynchronous: the editor reports when the last key of an edit went out (long
// non-ASCII runs go out in batches). A write counts as pending from the call on; the time the
// host has to show it runs from the moment the last key went out.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "delivery/LiveTextEditor.h"
#include "delivery/LiveTypingSession.h"
#include "speech/LiveSpeechSegment.h"

namespace murmurly {

class LiveDictation : public LiveTypingSession, public std::enable_shared_from_this<LiveDictation> {
public:
    using Clock = std::function<double()>;

    // How long a host has to show a write (or a paste) in its field.
    static constexpr double acknowledgementTimeout = 3.0;
    // How long an unreadable field is given before the session pauses.
    static constexpr double focusReadGrace = 0.6;
    // After the user's own edit: the field must have settled this long after the edit ...
    static constexpr double rebaseSettle = 0.2;
    // ... and read the same for this long; the session gives up after rebaseTimeout.
    static constexpr double rebaseStable = 0.1;
    // The user's own keys reach us as input events, which can arrive after the field already shows
    // what they typed: a change is someone else's only once it has gone this long unclaimed.
    static constexpr double userEditClaim = 0.15;
    static constexpr double rebaseTimeout = 3.0;
    // How long an empty field must stay empty after a failed write before a paste may replace it.
    static constexpr double emptyRecoveryWait = 0.15;

    // A session on the editor's field; nullptr when its selection cannot be read sensibly.
    static std::shared_ptr<LiveDictation> create(std::unique_ptr<LiveTextEditor> editor, Clock now, Clock audioTime);

    // The same edit, except that one text carries one extra trailing "\n".
    static bool sameEditWithTrailingLineBreak(const LiveTextSnapshot& a, const LiveTextSnapshot& b);
    // Where two readings differ, for the log, without the user's words.
    static std::string mismatch(const LiveTextSnapshot& expected, const LiveTextSnapshot& current);

    bool preservesStreamedText() const override { return speech_.hasManualEdits(); }
    bool showsLivePreview() const override { return false; }
    bool hasAttemptedInsertion() const override { return attemptedWrite_; }
    std::optional<double> lastAttemptedTokenStart() const override { return lastAttemptedTokenStart_; }
    std::optional<double> pendingInsertionUntil() const override;
    bool canVerifyInsertion() const override { return true; }
    bool awaitingAcknowledgement() const override;
    bool canFallbackToPaste() override;
    std::optional<std::string> pauseReason() const override { return pauseReason_; }
    void setOnPause(std::function<void()> onPause) override { onPause_ = std::move(onPause); }

    void checkTarget() override;
    void receive(const speech::LiveSpeechUpdate& update) override;
    using LiveTypingSession::receive;
    bool finish(const std::string& text) override;
    bool cancel() override;
    void repairOwnedText(const std::string& text, Completion<bool> done) override;

    // For tests and logs.
    const std::string& inserted() const { return inserted_; }
    bool paused() const { return paused_; }
    bool ended() const { return ended_; }
    const LiveTextSnapshot& expected() const { return expected_; }

private:
    struct Pending {
        LiveTextSnapshot before;
        LiveTextSnapshot after;
        TextRange selected;
        std::string cumulative;
        std::optional<double> deadline;  // none while the editor is still sending the keys
    };

    LiveDictation(std::unique_ptr<LiveTextEditor> editor, LiveTextSnapshot original, Clock now, Clock audioTime);
    void userEdited();
    bool reconcile();
    void flush();
    void writeFinished(std::uint64_t write, LiveTextWriteResult result);
    void pause(const std::string& reason);
    void finishPaused();
    bool isEmpty(const LiveTextSnapshot& snapshot) const;
    bool stillEmptyForRecovery();
    bool isIntermediate(const LiveTextSnapshot& reading, const Pending& pending) const;
    bool isRichTextIntermediate(const LiveTextSnapshot& reading, const Pending& pending) const;
    bool equalModuloTrailingLineBreak(const std::string& a, const std::string& b) const;
    void repairNext(std::vector<std::string> candidates, std::string text, Completion<bool> done);

    std::unique_ptr<LiveTextEditor> editor_;
    LiveTextSnapshot original_;
    LiveTextSnapshot expected_;
    Clock now_;
    Clock audioTime_;
    speech::LiveSpeechSegment speech_;
    TextRange anchor_;
    bool segmentWritten_ = false;
    bool rebasing_ = false;
    double editTime_ = 0;
    double stableSince_ = 0;
    std::optional<LiveTextSnapshot> stableSnapshot_;
    std::optional<Pending> pending_;
    // The editor is still sending the keys of write number writes_.
    bool writing_ = false;
    bool flushing_ = false;  // inside flush(), where the editor may report at once
    std::uint64_t writes_ = 0;
    std::optional<double> unavailableSince_;
    std::optional<double> unclaimedSince_;
    std::string latest_;
    bool finishing_ = false;
    bool rejected_ = false;
    bool ended_ = false;
    double lastWriteDeadline_ = 0;
    bool sawNonemptyField_ = false;
    std::optional<double> emptyRecoverySince_;
    bool emptyRecoveryReady_ = false;
    std::string inserted_;
    bool paused_ = false;
    bool attemptedWrite_ = false;
    std::optional<double> lastAttemptedTokenStart_;
    std::optional<std::string> pauseReason_;
    std::function<void()> onPause_;
};

}  // namespace murmurly
