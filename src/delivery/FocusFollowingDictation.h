#pragma once
// The live session the controller holds while live typing is on. It owns no field: it follows the
// user's focus, makes a concrete session (accessibility, terminal or paste-on-stop) for whichever
// text field has held the focus for a moment, hands over when the user clicks elsewhere, and
// remembers how much speech each field already received, so that coming back to a field
// continues there instead of repeating.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "delivery/DictationFocus.h"
#include "delivery/LiveTypingSession.h"
#include "speech/LiveSpeechSegment.h"

namespace murmurly {

class FocusFollowingDictation : public LiveTypingSession, public std::enable_shared_from_this<FocusFollowingDictation> {
public:
    using Clock = std::function<double()>;
    struct Target {
        DictationFocus id;
        std::function<std::shared_ptr<LiveTypingSession>()> makeSession;
    };
    using TargetProvider = std::function<std::optional<Target>()>;

    // A focus must hold this long before a session is made for it (a flicker gets none).
    static constexpr double candidateHold = 0.15;

    static std::shared_ptr<FocusFollowingDictation> create(TargetProvider target, Clock now, Clock audioTime);

    bool hasTarget() const { return active_ != nullptr; }
    // The user released the left button: the next field is chosen afresh.
    void userSelectedTarget();
    // The recording stopped: no more following.
    void freezeTarget();
    void setOnTargetChange(std::function<void()> onTargetChange) { onTargetChange_ = std::move(onTargetChange); }

    bool preservesStreamedText() const override;
    bool showsLivePreview() const override;
    bool hasAttemptedInsertion() const override;
    std::optional<double> lastAttemptedTokenStart() const override { return std::nullopt; }
    std::optional<double> pendingInsertionUntil() const override { return std::nullopt; }
    bool canVerifyInsertion() const override { return active_ && active_->canVerifyInsertion(); }
    bool awaitingAcknowledgement() const override;
    bool canFallbackToPaste() override;
    std::optional<std::string> pauseReason() const override;
    void setOnPause(std::function<void()> onPause) override { onPause_ = std::move(onPause); }

    void checkTarget() override;
    void receive(const speech::LiveSpeechUpdate& update) override;
    using LiveTypingSession::receive;
    bool finish(const std::string& text) override;
    bool cancel() override;
    void repairOwnedText(const std::string& text, Completion<bool> done) override;

private:
    FocusFollowingDictation(TargetProvider target, Clock now, Clock audioTime);
    void attach(std::optional<Target> target);
    void retire();
    void targetChanged();
    bool visited(const DictationFocus& id) const;
    std::optional<double> deliveredStart(const DictationFocus& id) const;

    TargetProvider target_;
    Clock now_;
    Clock audioTime_;
    std::shared_ptr<LiveTypingSession> active_;
    std::optional<DictationFocus> activeID_;
    std::vector<DictationFocus> visited_;
    std::vector<std::pair<DictationFocus, double>> deliveredStarts_;  // milliseconds of audio
    speech::LiveSpeechSegment speech_;
    speech::LiveSpeechUpdate latest_;
    std::optional<DictationFocus> candidateID_;
    std::optional<double> candidateSince_;
    bool following_ = true;
    bool ended_ = false;
    std::optional<double> clickBoundary_;  // audio seconds
    double handoffAllowedAt_ = 0;
    std::optional<Target> frozenCandidate_;
    std::function<void()> onPause_;
    std::function<void()> onTargetChange_;
};

}  // namespace murmurly
