#include "delivery/FocusFollowingDictation.h"

#include <algorithm>

namespace murmurly {

std::shared_ptr<FocusFollowingDictation> FocusFollowingDictation::create(TargetProvider target, Clock now,
                                                                         Clock audioTime) {
    return std::shared_ptr<FocusFollowingDictation>(
        new FocusFollowingDictation(std::move(target), std::move(now), std::move(audioTime)));
}

FocusFollowingDictation::FocusFollowingDictation(TargetProvider target, Clock now, Clock audioTime)
    : target_(std::move(target)), now_(std::move(now)), audioTime_(std::move(audioTime)) {}

bool FocusFollowingDictation::visited(const DictationFocus& id) const {
    return std::find(visited_.begin(), visited_.end(), id) != visited_.end();
}

std::optional<double> FocusFollowingDictation::deliveredStart(const DictationFocus& id) const {
    for (const auto& [focus, start] : deliveredStarts_) {
        if (focus == id) return start;
    }
    return std::nullopt;
}

void FocusFollowingDictation::targetChanged() {
    if (!onTargetChange_) return;
    auto callback = onTargetChange_;
    callback();
}

void FocusFollowingDictation::checkTarget() {
    if (ended_) return;
    if (following_ && !active_) {
        auto target = target_();
        std::optional<DictationFocus> id;
        if (target) id = target->id;
        if (id != candidateID_ || !candidateSince_) {
            candidateID_ = id;
            candidateSince_ = now_();
        }
        // (A microsecond of slack: the clock is read in seconds as a double.)
        if (target && now_() - *candidateSince_ >= candidateHold - 1e-6) {
            attach(std::move(target));
            candidateSince_.reset();
        }
    }
    if (!following_ && frozenCandidate_ && now_() >= handoffAllowedAt_) {
        auto target = std::move(frozenCandidate_);
        frozenCandidate_.reset();
        attach(std::move(target));
    }
    if (active_) active_->checkTarget();
}

void FocusFollowingDictation::attach(std::optional<Target> target) {
    retire();
    if (!target) {
        targetChanged();
        return;
    }
    speech_ = speech::LiveSpeechSegment{};
    speech_.receive(latest_);
    if (visited(target->id)) {
        // Only speech after what this field already received.
        double cut = audioTime_();
        if (auto start = deliveredStart(target->id)) cut = (*start + 0.001) / 1000.0;
        else if (clickBoundary_) cut = *clickBoundary_;
        speech_.beginAfterEdit(cut);
    }
    if (now_() >= handoffAllowedAt_) {
        if (auto session = target->makeSession()) {
            activeID_ = target->id;
            active_ = session;
            clickBoundary_.reset();
            std::weak_ptr<FocusFollowingDictation> weak = weak_from_this();
            session->setOnPause([weak] {
                auto self = weak.lock();
                if (self && self->onPause_) {
                    auto callback = self->onPause_;
                    callback();
                }
            });
            session->receive(speech::LiveSpeechUpdate{speech_.text(), latest_.tokens});
        }
    }
    targetChanged();
}

void FocusFollowingDictation::retire() {
    if (active_ && activeID_ && active_->hasAttemptedInsertion()) {
        if (!visited(*activeID_)) visited_.push_back(*activeID_);
        if (auto start = active_->lastAttemptedTokenStart()) {
            bool stored = false;
            for (auto& [focus, delivered] : deliveredStarts_) {
                if (focus == *activeID_) {
                    delivered = std::max(delivered, *start);
                    stored = true;
                }
            }
            if (!stored) deliveredStarts_.emplace_back(*activeID_, *start);
        }
        if (!clickBoundary_) clickBoundary_ = audioTime_();
        if (auto until = active_->pendingInsertionUntil()) handoffAllowedAt_ = std::max(handoffAllowedAt_, *until);
    }
    // What a retired session typed stays; it is neither finished nor cancelled.
    if (active_) active_->setOnPause(nullptr);
    active_.reset();
    activeID_.reset();
}

void FocusFollowingDictation::receive(const speech::LiveSpeechUpdate& update) {
    if (ended_) return;
    latest_ = update;
    speech_.receive(update);
    checkTarget();
    if (active_) active_->receive(speech::LiveSpeechUpdate{speech_.text(), latest_.tokens});
}

void FocusFollowingDictation::userSelectedTarget() {
    if (!following_ || ended_) return;
    clickBoundary_ = audioTime_();
    retire();
    candidateSince_.reset();
    targetChanged();
}

void FocusFollowingDictation::freezeTarget() {
    if (!following_ || ended_) return;
    auto target = target_();
    if (!active_ && target) attach(target);
    if (!active_ && target && now_() < handoffAllowedAt_) frozenCandidate_ = target;
    candidateSince_.reset();
    following_ = false;
}

bool FocusFollowingDictation::preservesStreamedText() const {
    return speech_.hasManualEdits() || (active_ && active_->preservesStreamedText());
}

bool FocusFollowingDictation::showsLivePreview() const {
    return !active_ || active_->showsLivePreview() || active_->pauseReason().has_value();
}

bool FocusFollowingDictation::hasAttemptedInsertion() const {
    return !visited_.empty() || (active_ && active_->hasAttemptedInsertion());
}

bool FocusFollowingDictation::awaitingAcknowledgement() const {
    if (active_ && active_->awaitingAcknowledgement()) return true;
    return !following_ && frozenCandidate_ && now_() < handoffAllowedAt_;
}

bool FocusFollowingDictation::canFallbackToPaste() {
    if (following_ || !active_) return false;
    return active_->canFallbackToPaste();
}

std::optional<std::string> FocusFollowingDictation::pauseReason() const {
    if (!active_) return std::string("no input field selected");
    return active_->pauseReason();
}

bool FocusFollowingDictation::finish(const std::string& text) {
    if (ended_) return false;
    freezeTarget();
    checkTarget();
    if (awaitingAcknowledgement() && !active_) return false;
    const bool done = active_ && active_->finish(speech_.hasManualEdits() ? speech_.text() : text);
    if (!awaitingAcknowledgement()) {
        ended_ = true;
        onPause_ = nullptr;
    }
    return done;
}

void FocusFollowingDictation::repairOwnedText(const std::string& text, Completion<bool> done) {
    if (speech_.hasManualEdits() || !active_) return void(done(false));
    active_->repairOwnedText(text, std::move(done));
}

bool FocusFollowingDictation::cancel() {
    following_ = false;
    ended_ = true;
    onPause_ = nullptr;
    frozenCandidate_.reset();
    const bool activeTookBack = !active_ || active_->cancel();
    return visited_.empty() && activeTookBack;
}

}  // namespace murmurly
