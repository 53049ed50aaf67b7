// The controller's side of live typing: the focus-following session of a streamed dictation, the
// session made for each focused field, the streaming updates, and the final delivery of a
// dictation that was typed live.

#include <cstdio>
#include <limits>

#include "app/AppDelegate.h"
#include "app/TranscriptPipeline.h"
#include "base/Unicode.h"
#include "delivery/LiveDictation.h"
#include "delivery/PasteOnStopDictation.h"
#include "delivery/TerminalLiveDictation.h"
#include "delivery/TerminalTypingTarget.h"

namespace murmurly {

using platform::PillState;

namespace {

constexpr double kLiveTimerSeconds = 0.1;
constexpr double kAcknowledgementPollSeconds = 0.03;
constexpr int kAcknowledgementPolls = 10;
constexpr double kFinishRetrySeconds = 0.04;
constexpr double kRepairReadSeconds = 0.1;
constexpr int kRepairReadings = 8;
constexpr double kCopiedForReviewSeconds = 3.0;
// The editor whose own completion fights live keystrokes (Cursor), by its X11 class; the
// PASTE_ON_STOP_APPS setting (classes, comma-separated) replaces the list.
constexpr const char* kPasteOnStopApps = "cursor";

std::string formatSeconds(const char* fmt, double value) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, fmt, value);
    return buffer;
}

std::optional<std::string> readString(platform::Accessibility& ax, const platform::AXElement& element,
                                      const char* attribute) {
    auto value = ax.copyAttributeValue(element, attribute);
    if (!value) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

}  // namespace

AXEditingServices AppDelegate::editingServices() {
    return {desktop_.accessibility(), workspace_, desktop_.keystrokes(), desktop_.inputMonitor(), executor_.main()};
}

// --- the session of a dictation ----------------------------------------------------------------------

void AppDelegate::startLiveTyping() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto now = [weak] {
        auto self = weak.lock();
        return self ? toSeconds(self->executor_.clock().now()) : 0.0;
    };
    auto audioTime = [weak] {
        auto self = weak.lock();
        return self && self->recorder_ ? self->recorder_->currentTime() : 0.0;
    };
    auto target = [weak]() -> std::optional<FocusFollowingDictation::Target> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        if (self->features_.learning) {
            if (auto app = self->workspace_.frontmostApplication(); app && !app->isThisApplication &&
                                                                    self->preparedRecordingPIDs_.insert(app->pid).second) {
                self->features_.learning->prepare(app->pid);
            }
        }
        auto focus = DictationFocus::current(self->desktop_.accessibility(), self->workspace_);
        if (!focus) return std::nullopt;
        return FocusFollowingDictation::Target{*focus, [weak, f = *focus]() -> std::shared_ptr<LiveTypingSession> {
                                                   auto app = weak.lock();
                                                   return app ? app->currentDictationTarget(f) : nullptr;
                                               }};
    };
    auto session = FocusFollowingDictation::create(target, now, audioTime);
    std::weak_ptr<FocusFollowingDictation> weakSession = session;
    session->setOnPause([weak, weakSession] {
        auto self = weak.lock();
        if (self && weakSession.lock() == self->liveFollowing_.lock()) self->liveTypingPaused();
    });
    session->setOnTargetChange([weak, weakSession] {
        auto self = weak.lock();
        if (self && weakSession.lock() == self->liveFollowing_.lock()) self->liveTargetChanged();
    });
    liveTyping_ = session;
    liveFollowing_ = session;
    firstTyped_ = false;
    liveTimer_ = executor_.main().scheduleRepeating(seconds(kLiveTimerSeconds), [weak, weakSession] {
        auto s = weakSession.lock();
        if (s) s->checkTarget();
    });
    clickMonitor_ = desktop_.inputMonitor().addGlobalMonitor(
        platform::eventMaskBit(platform::InputEventType::leftMouseUp), [weak, weakSession](const platform::InputEvent& e) {
            auto self = weak.lock();
            auto s = weakSession.lock();
            if (!self || !s || self->state_ != AppState::recording) return;
            if (e.userData == TerminalTypingTarget::marker) return;
            s->userSelectedTarget();
        });
    session->checkTarget();
}

void AppDelegate::updateBackspaceTap() {
    const bool wanted = state_ == AppState::recording && livePreviewOnly_ &&
                        !(liveTyping_ && liveTyping_->hasAttemptedInsertion());
    if (!wanted) {
        backspaceTap_.reset();
        return;
    }
    if (backspaceTap_) return;
    platform::BackspaceTaps* taps = desktop_.backspaceTaps();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    if (taps) {
        backspaceTap_ = taps->start([weak](const platform::BackspacePress& press) {
            auto self = weak.lock();
            return self && self->tappedBackspace(press);
        });
    }
    if (!backspaceTap_ && !toldNoKeyTap_) {
        toldNoKeyTap_ = true;
        log("Preview: no key tap (Accessibility?); Backspace goes to the app");
    }
}

bool AppDelegate::tappedBackspace(const platform::BackspacePress& press) {
    if (state_ != AppState::recording || !livePreviewOnly_) return false;
    if (liveTyping_ && liveTyping_->hasAttemptedInsertion()) return false;
    // Ctrl+Backspace deletes a word as everywhere on Linux (so does Alt+Backspace, the Option
    // deletion); Ctrl+Shift+Backspace clears the preview.
    using Deletion = LivePreviewDraft::Deletion;
    const Deletion kind = press.command && press.shift ? Deletion::all
                          : (press.command || press.option) ? Deletion::word
                                                            : Deletion::character;
    if (!previewDraft_->remove(kind)) return false;
    if (liveTyping_) {
        liveTyping_->cancel();
        liveTyping_.reset();
        liveFollowing_.reset();
        liveContext_.reset();
        liveTimer_.cancel();
        clickMonitor_.reset();
        log("Preview: Backspace edited the preview; it will be pasted on Stop");
    }
    hud_.showLive(previewDraft_->text());
    return true;
}

void AppDelegate::liveTypingPaused() {
    livePreviewOnly_ = true;
    const std::string reason = liveTyping_ ? liveTyping_->pauseReason().value_or("target/edit change") : "target/edit change";
    log("Soniox: live typing paused: " + reason);
    updateBackspaceTap();
    if (reason != "user input: click") showHUD("Click an input field to continue dictation", 2.0);
}

void AppDelegate::liveTargetChanged() {
    auto session = liveFollowing_.lock();
    if (!session) return;
    livePreviewOnly_ = session->showsLivePreview();
    updateBackspaceTap();
    if (session->hasTarget()) {
        liveContext_ = currentContext();
    } else {
        showHUD("Listening \xC2\xB7 click an input field to add your words", std::nullopt);
    }
}

std::shared_ptr<LiveTypingSession> AppDelegate::currentDictationTarget(const DictationFocus& focus) {
    auto now = DictationFocus::current(desktop_.accessibility(), workspace_);
    if (!now || !(*now == focus)) return nullptr;
    const std::string bundle = focus.bundleID.value_or("unknown");
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    LiveDictation::Clock clock = [weak] {
        auto self = weak.lock();
        return self ? toSeconds(self->executor_.clock().now()) : 0.0;
    };
    LiveDictation::Clock audioTime = [weak] {
        auto self = weak.lock();
        return self && self->recorder_ ? self->recorder_->currentTime() : std::numeric_limits<double>::max();
    };

    const AXEditingServices services = editingServices();
    const bool pasteOnStop =
        PasteOnStopDictation::preferred(focus.bundleID, config_.text("PASTE_ON_STOP_APPS").value_or(kPasteOnStopApps));
    std::shared_ptr<LiveTypingSession> session;
    if (auto terminal = TerminalTypingTarget::create(services, false)) {
        log("Input: mode=terminal-live app=" + bundle + " via=" + terminal->via());
        session = TerminalLiveDictation::create(std::move(terminal), clock, audioTime);
    } else if (pasteOnStop) {
        if (auto editor = AXLiveTextEditor::create(services)) {
            log("Input: mode=paste-on-stop app=" + bundle);
            session = PasteOnStopDictation::withEditor(std::move(editor));
        } else if (auto sink = TerminalTypingTarget::create(services, true)) {
            log("Input: mode=paste-on-stop-no-readback app=" + bundle);
            session = PasteOnStopDictation::withSink(std::move(sink));
        }
    } else if (auto editor = AXLiveTextEditor::create(services)) {
        log("Input: mode=keyboard-with-AX-readback app=" + bundle);
        session = LiveDictation::create(std::move(editor), clock, audioTime);
    } else if (auto sink = TerminalTypingTarget::create(services, true)) {
        log("Input: mode=keyboard-with-focus-guard app=" + bundle);
        session = TerminalLiveDictation::create(std::move(sink), clock, audioTime);
    }
    if (!session) return nullptr;
    auto after = DictationFocus::current(desktop_.accessibility(), workspace_);
    if (!after || !(*after == focus)) return nullptr;
    return session;
}

// --- updates ---------------------------------------------------------------------------------------

void AppDelegate::liveUpdate(const speech::LiveSpeechUpdate& update) {
    if (liveTyping_) {
        auto session = liveTyping_;
        session->receive(update);
        if (!firstTyped_ && session->hasAttemptedInsertion()) {
            firstTyped_ = true;
            log(formatSeconds("Input: first words typed after %.2fs",
                              toSeconds(executor_.clock().now() - recordingStartedAt_)));
        }
        pollAcknowledgement(session, kAcknowledgementPolls);
    }
    previewDraft_->receive(update);
    if (livePreviewOnly_) hud_.showLive(previewDraft_->text());
    updateBackspaceTap();
}

void AppDelegate::pollAcknowledgement(const std::shared_ptr<LiveTypingSession>& session, int tries) {
    if (!session || ackPoll_.active() || !session->awaitingAcknowledgement()) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    std::weak_ptr<LiveTypingSession> weakSession = session;
    ackPoll_ = executor_.main().schedule(seconds(kAcknowledgementPollSeconds), [weak, weakSession, tries] {
        auto self = weak.lock();
        auto s = weakSession.lock();
        if (!self || !s || s != self->liveTyping_ || tries < 2) return;
        if (self->state_ != AppState::recording && self->state_ != AppState::transcribing) return;
        s->checkTarget();
        self->pollAcknowledgement(s, tries - 1);
    });
}

// --- the final delivery ------------------------------------------------------------------------------

void AppDelegate::completeLiveDelivery(std::shared_ptr<LiveTypingSession> session, const std::string& finalText,
                                       bool polished, const std::vector<ReplacementStore::Hit>& fired) {
    if (dictationSubmitted_) {
        backToIdle();
        pill_.setState(PillState::idle);
        showHUD("Dictation stopped \xC2\xB7 final transcript saved", 1.5);
        return;
    }
    if (!session) {
        backToIdle();
        pasteFinal(finalText, {}, polished, fired);
        return;
    }
    finishLiveDelivery(session, finalText, polished, fired);
}

void AppDelegate::finishLiveDelivery(const std::shared_ptr<LiveTypingSession>& session, const std::string& finalText,
                                     bool polished, const std::vector<ReplacementStore::Hit>& fired) {
    if (session->finish(finalText)) {
        backToIdle();
        const bool preserved = session->preservesStreamedText();
        if (session->canVerifyInsertion()) {
            log("Input: live insertion confirmed by text and caret readback");
            flashSuccess();
            if (config_.autoLearn() && !preserved && features_.learning) features_.learning->begin(finalText);
        } else {
            log("Input: keyboard events sent; host readback unavailable");
            pill_.setState(PillState::idle);
        }
        notePipelineWork(preserved ? false : polished, preserved ? std::vector<ReplacementStore::Hit>{} : fired);
        return;
    }
    if (session->awaitingAcknowledgement()) {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        liveRetry_ = executor_.main().schedule(seconds(kFinishRetrySeconds), [weak, session, finalText, polished, fired] {
            if (auto self = weak.lock()) self->finishLiveDelivery(session, finalText, polished, fired);
        });
        return;
    }
    backToIdle();
    const std::string reason = session->pauseReason().value_or("target/edit change");
    if (session->canFallbackToPaste()) {
        log(session->showsLivePreview() ? "Input: compatibility preview complete; using paste on Stop"
                                        : "Input: live insertion absent in unchanged field; using paste on Stop");
        std::weak_ptr<LiveTypingSession> weakSession = session;
        pasteFinal(
            finalText,
            [weakSession] {
                auto s = weakSession.lock();
                return s && s->canFallbackToPaste();
            },
            polished, fired);
        return;
    }
    if (!session->hasAttemptedInsertion() && !session->preservesStreamedText()) {
        log("Final insertion: live typing paused (" + reason + ") before writing; pasting");
        pasteFinal(finalText, {}, polished, fired);
        return;
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    session->repairOwnedText(finalText, [weak, session, finalText, reason, polished, fired](bool repaired) {
        auto self = weak.lock();
        if (!self) return;
        if (repaired) {
            self->log("Final insertion: live typing paused (" + reason + "); repaired the live text in place");
            self->confirmRepair(finalText, polished, fired);
            return;
        }
        if (self->focusedFieldIsEmpty()) {
            self->log("Final insertion: live typing paused (" + reason + ") and the field is empty; pasting");
            self->pasteFinal(finalText, {}, polished, fired);
            return;
        }
        self->log("Final insertion needs review: " + reason);
        self->copyTranscriptForReview(finalText);
    });
}

void AppDelegate::pasteFinal(const std::string& finalText, std::function<bool()> targetCheck, bool polished,
                             const std::vector<ReplacementStore::Hit>& fired) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    delivery_.pasteText(finalText, std::move(targetCheck), [weak, polished, fired] {
        if (auto self = weak.lock()) self->notePipelineWork(polished, fired);
    });
}

void AppDelegate::confirmRepair(const std::string& finalText, bool polished,
                                const std::vector<ReplacementStore::Hit>& fired) {
    auto front = workspace_.frontmostApplication();
    repairPid_ = front ? front->pid : 0;
    checkRepair(finalText, polished, fired, 1);
}

void AppDelegate::checkRepair(std::string finalText, bool polished, std::vector<ReplacementStore::Hit> fired,
                              int reading) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    repairTimer_ = executor_.main().schedule(seconds(kRepairReadSeconds), [weak, finalText, polished, fired, reading] {
        auto self = weak.lock();
        if (!self) return;
        auto before = AXLiveTextEditor::textBeforeCaret(self->desktop_.accessibility(), self->repairPid_);
        if (before && before->size() >= finalText.size() &&
            before->compare(before->size() - finalText.size(), finalText.size(), finalText) == 0) {
            self->log("Input: repair confirmed by readback");
            self->flashSuccess();
            self->notePipelineWork(polished, fired);
            return;
        }
        if (reading >= kRepairReadings) {
            self->log("Input: repair unconfirmed; transcript copied for review");
            self->copyTranscriptForReview(finalText);
            return;
        }
        self->checkRepair(finalText, polished, fired, reading + 1);
    });
}

bool AppDelegate::focusedFieldIsEmpty() {
    auto front = workspace_.frontmostApplication();
    if (!front) return false;
    auto& ax = desktop_.accessibility();
    platform::AXElement app = ax.application(front->pid);
    if (!app) return false;
    auto focused = ax.copyAttributeValue(app, platform::kAXFocusedUIElement);
    if (!focused) return false;
    auto* element = std::get_if<platform::AXElement>(&*focused);
    if (!element || !*element) return false;
    auto value = readString(ax, *element, platform::kAXValue);
    return value && unicode::trimWhitespaceAndNewlines(*value).empty();
}

void AppDelegate::copyTranscriptForReview(const std::string& text) {
    delivery_.putOnClipboard(text);
    presenter_.setPillState(PillState::attention);
    showHUD("\xF0\x9F\x93\x8B Full transcript copied \xE2\x80\x94 review before pasting", kCopiedForReviewSeconds);
}

void AppDelegate::notePipelineWork(bool polished, const std::vector<ReplacementStore::Hit>& fired) {
    const std::string note = TranscriptPipeline::workNote(polished, fired);
    if (!note.empty()) showHUD(note, 2.2);
}

}  // namespace murmurly
