#include "delivery/LiveDictation.h"

#include <algorithm>
#include <array>

#include "base/Unicode.h"
#include "platform/Accessibility.h"

namespace murmurly {

namespace {

std::int64_t u16(std::string_view s) { return static_cast<std::int64_t>(unicode::utf16Length(s)); }

std::string sub16(const std::string& s, std::int64_t from, std::int64_t length) {
    return unicode::substrUtf16(s, static_cast<std::size_t>(from), static_cast<std::size_t>(length));
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string dropLeadingSpaces(const std::string& s) {
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t next = at;
        if (!unicode::isWhitespace(unicode::nextScalar(s, next))) break;
        at = next;
    }
    return s.substr(at);
}

bool endsInWhitespace(const std::string& s) {
    if (s.empty()) return false;
    const auto scalars = unicode::toScalars(s);
    return unicode::isWhitespaceOrNewline(scalars.back());
}

// A differing stretch of text as its kinds of characters only.
std::string shape(const std::vector<std::string>& characters) {
    constexpr std::size_t kShown = 12;
    std::string out;
    for (std::size_t i = 0; i < characters.size() && i < kShown; ++i) {
        const char32_t c = unicode::toScalars(characters[i]).front();
        if (c == U'\n') out += "\xE2\x8F\x8E";
        else if (c == U'\r') out += "\xE2\x90\x8D";
        else if (c == U' ') out += "\xC2\xB7";
        else if (c == 0xA0) out += "\xE2\x8D\xBD";
        else if (c == 0x200B || c == 0xFEFF) out += "\xE2\x88\x85";
        else if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) out += "a";
        else if (unicode::isLetter(c)) out += "\xE5\xAD\x97";
        else if (unicode::isDigit(c)) out += "0";
        else if (unicode::isPunctuation(c)) out += ".";
        else out += "?";
    }
    if (characters.size() > kShown) out += "\xE2\x80\xA6" + std::to_string(characters.size());
    return out;
}

// A reading with one trailing line break after its selection removed, when it has one.
std::optional<LiveTextSnapshot> withoutTrailingLineBreak(const LiveTextSnapshot& s, std::optional<TextRange> mustFit) {
    if (!endsWith(s.text, "\n")) return std::nullopt;
    LiveTextSnapshot out{s.text.substr(0, s.text.size() - 1), s.selection};
    const std::int64_t length = u16(out.text);
    if (s.selection.location + s.selection.length > length) return std::nullopt;
    if (mustFit && mustFit->location + mustFit->length > length) return std::nullopt;
    return out;
}

}  // namespace

// --- value helpers -------------------------------------------------------------------------------

bool LiveDictation::sameEditWithTrailingLineBreak(const LiveTextSnapshot& a, const LiveTextSnapshot& b) {
    if (a.selection != b.selection) return false;
    const std::string* shorter = nullptr;
    if (a.text + "\n" == b.text) {
        shorter = &a.text;
    } else if (b.text + "\n" == a.text) {
        shorter = &b.text;
    } else {
        return false;
    }
    return u16(*shorter) >= a.selection.location + a.selection.length;
}

std::string LiveDictation::mismatch(const LiveTextSnapshot& expected, const LiveTextSnapshot& current) {
    const auto want = unicode::characters(expected.text);
    const auto got = unicode::characters(current.text);
    std::size_t prefix = 0;
    while (prefix < want.size() && prefix < got.size() && want[prefix] == got[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < want.size() - prefix && suffix < got.size() - prefix &&
           want[want.size() - 1 - suffix] == got[got.size() - 1 - suffix])
        ++suffix;
    const std::vector<std::string> wantDiff(want.begin() + static_cast<std::ptrdiff_t>(prefix),
                                            want.end() - static_cast<std::ptrdiff_t>(suffix));
    const std::vector<std::string> gotDiff(got.begin() + static_cast<std::ptrdiff_t>(prefix),
                                           got.end() - static_cast<std::ptrdiff_t>(suffix));
    return "[at " + std::to_string(prefix) + "/" + std::to_string(want.size()) + ": expected \"" + shape(wantDiff) +
           "\" got \"" + shape(gotDiff) + "\"; caret " + std::to_string(expected.selection.location) +
           "\xE2\x86\x92" + std::to_string(current.selection.location) + "]";
}

// --- creation and the user's edits ---------------------------------------------------------------

std::shared_ptr<LiveDictation> LiveDictation::create(std::unique_ptr<LiveTextEditor> editor, Clock now,
                                                     Clock audioTime) {
    if (!editor) return nullptr;
    auto snapshot = editor->snapshot();
    if (!snapshot) return nullptr;
    const TextRange sel = snapshot->selection;
    if (sel.location == platform::kAXNotFound || sel.location < 0 || sel.length < 0) return nullptr;
    if (sel.location + sel.length > u16(snapshot->text)) return nullptr;
    std::shared_ptr<LiveDictation> session(
        new LiveDictation(std::move(editor), *snapshot, std::move(now), std::move(audioTime)));
    std::weak_ptr<LiveDictation> weak = session;
    session->editor_->setOnUserEdit([weak] {
        if (auto self = weak.lock()) self->userEdited();
    });
    return session;
}

LiveDictation::LiveDictation(std::unique_ptr<LiveTextEditor> editor, LiveTextSnapshot original, Clock now,
                             Clock audioTime)
    : editor_(std::move(editor)), original_(original), expected_(original), now_(std::move(now)),
      audioTime_(std::move(audioTime)), anchor_(original.selection) {}

void LiveDictation::userEdited() {
    if (ended_) return;
    // From now on only speech that starts after this moment is typed.
    speech_.beginAfterEdit(audioTime_());
    if (paused_) return;
    latest_ = speech_.text();
    inserted_.clear();
    pending_.reset();
    segmentWritten_ = false;
    rebasing_ = true;
    editTime_ = now_();
    stableSnapshot_.reset();
    unclaimedSince_.reset();
}

// --- updates, reconcile, flush ---------------------------------------------------------------------

void LiveDictation::receive(const speech::LiveSpeechUpdate& update) {
    if (ended_ || paused_ || finishing_) return;
    speech_.receive(update);
    latest_ = speech_.text();
    if (reconcile() && !finishing_) flush();
}

void LiveDictation::checkTarget() {
    if (ended_ || paused_) return;
    if (reconcile() && !finishing_) flush();
}

bool LiveDictation::equalModuloTrailingLineBreak(const std::string& a, const std::string& b) const {
    return a + "\n" == b || b + "\n" == a;
}

bool LiveDictation::reconcile() {
    if (!editor_->targetIsCurrent()) {
        pause(editor_->relinquishReason().value_or("focused field or user input changed"));
        return false;
    }
    const double t = now_();
    auto reading = editor_->snapshot();
    if (!reading) {
        if (!unavailableSince_) unavailableSince_ = t;
        if (t - *unavailableSince_ < focusReadGrace) return false;
        pause("focused field unreadable after retry");
        return false;
    }
    unavailableSince_.reset();
    if (!isEmpty(*reading)) sawNonemptyField_ = true;

    if (rebasing_) {
        if (!stableSnapshot_ || *stableSnapshot_ != *reading) {
            stableSnapshot_ = reading;
            stableSince_ = t;
        }
        if (t - editTime_ >= rebaseSettle && t - stableSince_ >= rebaseStable) {
            expected_ = *reading;
            anchor_ = reading->selection;
            rebasing_ = false;
            return true;
        }
        if (t - editTime_ <= rebaseTimeout) return false;
        pause("manual edit did not settle");
        return false;
    }

    const bool normalizes = editor_->normalizesTrailingLineBreak();
    if (!pending_) {
        if (*reading != expected_) {
            if (normalizes && sameEditWithTrailingLineBreak(expected_, *reading)) {
                expected_ = *reading;
            } else {
                if (!unclaimedSince_) unclaimedSince_ = t;
                if (t - *unclaimedSince_ < userEditClaim) return false;
                pause("text or caret changed outside dictation " + mismatch(expected_, *reading));
            }
        } else {
            unclaimedSince_.reset();
        }
        return !paused_;
    }

    if (pending_->after == *reading || (normalizes && sameEditWithTrailingLineBreak(pending_->after, *reading))) {
        editor_->acknowledgeWrite();
        expected_ = *reading;
        inserted_ = pending_->cumulative;
        pending_.reset();
        return true;
    }

    const bool intermediate = isIntermediate(*reading, *pending_);
    const bool richIntermediate = normalizes && isRichTextIntermediate(*reading, *pending_);
    const bool plausible =
        intermediate || richIntermediate || reading->text == pending_->before.text ||
        reading->text == pending_->after.text ||
        (normalizes && (equalModuloTrailingLineBreak(reading->text, pending_->before.text) ||
                        equalModuloTrailingLineBreak(reading->text, pending_->after.text)));
    const TextRange sel = reading->selection;
    const bool caretAcceptable = sel == pending_->before.selection || sel == pending_->selected ||
                                 sel == pending_->after.selection ||
                                 (sel.length == 0 && (intermediate || richIntermediate));
    if (!plausible || !caretAcceptable) {
        pause("text or caret changed during edit " + mismatch(pending_->after, *reading));
        return false;
    }
    if (pending_->deadline && t >= *pending_->deadline) pause("host did not acknowledge edit in time");
    return false;
}

bool LiveDictation::isIntermediate(const LiveTextSnapshot& reading, const Pending& pending) const {
    const std::string& before = pending.before.text;
    const TextRange selected = pending.selected;
    const std::int64_t beforeLength = u16(before);
    if (selected.location < 0 || selected.length < 0 || selected.location + selected.length > beforeLength) return false;
    const std::string head = sub16(before, 0, selected.location);
    const std::string oldMiddle = sub16(before, selected.location, selected.length);
    const std::string tail = sub16(before, selected.location + selected.length,
                                   beforeLength - selected.location - selected.length);
    const std::string& text = reading.text;
    if (!startsWith(text, head) || !endsWith(text, tail) || text.size() < head.size() + tail.size()) return false;
    if (unicode::characterCount(text) < unicode::characterCount(head) + unicode::characterCount(tail)) return false;
    const std::string middle = text.substr(head.size(), text.size() - head.size() - tail.size());

    const std::string& after = pending.after.text;
    std::string newMiddle;
    if (startsWith(after, head) && endsWith(after, tail) && after.size() >= head.size() + tail.size()) {
        newMiddle = after.substr(head.size(), after.size() - head.size() - tail.size());
    }
    if (!startsWith(oldMiddle, middle) && !startsWith(newMiddle, middle)) return false;

    if (reading.selection.length != 0) return false;
    const std::int64_t caret = reading.selection.location;
    return caret >= selected.location && caret <= selected.location + std::max(u16(oldMiddle), u16(newMiddle));
}

bool LiveDictation::isRichTextIntermediate(const LiveTextSnapshot& reading, const Pending& pending) const {
    auto variants = [](const LiveTextSnapshot& s, std::optional<TextRange> mustFit) {
        std::vector<LiveTextSnapshot> out{s};
        if (auto stripped = withoutTrailingLineBreak(s, mustFit)) out.push_back(*stripped);
        return out;
    };
    for (const auto& before : variants(pending.before, pending.selected)) {
        for (const auto& after : variants(pending.after, std::nullopt)) {
            for (const auto& read : variants(reading, std::nullopt)) {
                Pending candidate{before, after, pending.selected, pending.cumulative, pending.deadline};
                if (isIntermediate(read, candidate)) return true;
            }
        }
    }
    return false;
}

void LiveDictation::flush() {
    std::string target = latest_;
    if (speech_.hasManualEdits()) {
        const std::string beforeAnchor = sub16(expected_.text, 0, std::min(anchor_.location, u16(expected_.text)));
        if (beforeAnchor.empty() || endsInWhitespace(beforeAnchor)) target = dropLeadingSpaces(target);
    }
    if (paused_ || rebasing_ || pending_ || writing_ || unavailableSince_) return;
    if (target == inserted_ && (segmentWritten_ || target.empty())) return;

    const auto had = unicode::characters(inserted_);
    const auto want = unicode::characters(target);
    std::size_t common = 0;
    std::string commonText;
    while (common < had.size() && common < want.size() && had[common] == want[common]) commonText += had[common++];

    TextRange range = anchor_;
    if (segmentWritten_) {
        range = TextRange{anchor_.location + u16(commonText), u16(inserted_) - u16(commonText)};
    }
    const std::string replacement = target.substr(commonText.size());

    const std::int64_t length = u16(expected_.text);
    auto reading = editor_->snapshot();
    if (range.location < 0 || range.length < 0 || range.location + range.length > length || !reading ||
        *reading != expected_) {
        pause("target changed before edit");
        return;
    }
    LiveTextSnapshot after{sub16(expected_.text, 0, range.location) + replacement +
                               sub16(expected_.text, range.location + range.length,
                                     length - range.location - range.length),
                           TextRange{range.location + u16(replacement), 0}};

    // The write is pending from here on: keys may go out before the editor reports, and a long
    // edit reports only once its last batch went out.
    const std::uint64_t write = ++writes_;
    pending_ = Pending{expected_, after, range, target, std::nullopt};
    writing_ = true;
    struct Before {
        bool attempted;
        std::optional<double> tokenStart;
        bool segmentWritten;
    };
    const Before restore{attemptedWrite_, lastAttemptedTokenStart_, segmentWritten_};
    attemptedWrite_ = true;
    lastAttemptedTokenStart_ = speech_.maximumTokenStartMilliseconds();
    segmentWritten_ = true;

    std::weak_ptr<LiveDictation> weak = weak_from_this();
    flushing_ = true;
    editor_->replace(range, replacement, expected_, after.selection, [weak, write, restore](LiveTextWriteResult result) {
        auto self = weak.lock();
        if (!self) return;
        if (result == LiveTextWriteResult::rejected && self->pending_ && self->writes_ == write) {
            // Nothing went out: the write never happened.
            self->attemptedWrite_ = restore.attempted;
            self->lastAttemptedTokenStart_ = restore.tokenStart;
            self->segmentWritten_ = restore.segmentWritten;
        }
        self->writeFinished(write, result);
    });
    flushing_ = false;
}

void LiveDictation::writeFinished(std::uint64_t write, LiveTextWriteResult result) {
    if (write != writes_) return;
    writing_ = false;
    // The user's own edit dropped this write while its keys were going out: the rebase reads
    // whatever landed.
    if (!pending_) return;
    const double t = now_();
    switch (result) {
        case LiveTextWriteResult::rejected:
            pending_.reset();
            rejected_ = true;
            pause("field rejected live insertion");
            return;
        case LiveTextWriteResult::uncertain:
            pending_.reset();
            lastWriteDeadline_ = t + acknowledgementTimeout;
            pause("host reported uncertain write");
            return;
        case LiveTextWriteResult::submitted:
            break;
    }
    pending_->deadline = t + acknowledgementTimeout;
    lastWriteDeadline_ = t + acknowledgementTimeout;
    // A fast host shows the write at once. A write that finished later than the flush that
    // started it may have held back newer speech: type it now rather than at the next update.
    const bool caughtUp = reconcile();
    if (caughtUp && !flushing_ && !finishing_) flush();
}

void LiveDictation::pause(const std::string& reason) {
    if (paused_) return;
    paused_ = true;
    pauseReason_ = reason;
    if (onPause_) {
        auto callback = onPause_;
        callback();
    }
}

// --- the answers -----------------------------------------------------------------------------------

bool LiveDictation::isEmpty(const LiveTextSnapshot& s) const {
    if (s.selection != TextRange{0, 0}) return false;
    return s.text.empty() || (editor_->normalizesTrailingLineBreak() && s.text == "\n");
}

bool LiveDictation::stillEmptyForRecovery() {
    if (speech_.hasManualEdits() || sawNonemptyField_ || !isEmpty(original_)) return false;
    if (!editor_->targetIsCurrent()) return false;
    auto reading = editor_->snapshot();
    return reading && isEmpty(*reading);
}

bool LiveDictation::awaitingAcknowledgement() const {
    if (ended_) return false;
    if (emptyRecoverySince_) return true;
    if (paused_) return false;
    return rebasing_ || pending_.has_value() || writing_ || unavailableSince_.has_value();
}

std::optional<double> LiveDictation::pendingInsertionUntil() const {
    if (pending_) return pending_->deadline ? *pending_->deadline : now_() + acknowledgementTimeout;
    if (paused_ && pauseReason_ == "host reported uncertain write") return lastWriteDeadline_;
    return std::nullopt;
}

bool LiveDictation::canFallbackToPaste() {
    if (!editor_->targetIsCurrent() || speech_.hasManualEdits()) return false;
    if (rejected_ && !attemptedWrite_) {
        auto reading = editor_->snapshot();
        return reading && *reading == original_;
    }
    return emptyRecoveryReady_ && stillEmptyForRecovery();
}

// --- the end ---------------------------------------------------------------------------------------

bool LiveDictation::finish(const std::string& text) {
    if (ended_) return false;
    finishing_ = true;
    // After the user's edit the typed stream stays: the final text is not forced over it.
    latest_ = speech_.hasManualEdits() ? speech_.text() : text;
    if (!paused_) reconcile();
    if (!paused_) {
        if (awaitingAcknowledgement()) return false;
        flush();
        if (!paused_) {
            if (awaitingAcknowledgement()) return false;
            ended_ = true;
            onPause_ = nullptr;
            return true;
        }
    }
    finishPaused();
    return false;
}

void LiveDictation::finishPaused() {
    static constexpr std::array<std::string_view, 4> kRecoverable = {
        "field rejected live insertion", "host reported uncertain write", "host did not acknowledge edit in time",
        "focused field unreadable after retry"};
    const bool recoverable =
        pauseReason_ && std::find(kRecoverable.begin(), kRecoverable.end(), *pauseReason_) != kRecoverable.end();
    if (recoverable && !(rejected_ && !attemptedWrite_) && stillEmptyForRecovery()) {
        const double t = now_();
        if (!emptyRecoverySince_) emptyRecoverySince_ = t;
        if (t < std::max(*emptyRecoverySince_ + emptyRecoveryWait, lastWriteDeadline_)) return;
        emptyRecoveryReady_ = true;
    }
    emptyRecoverySince_.reset();
    ended_ = true;
    onPause_ = nullptr;
}

bool LiveDictation::cancel() {
    if (ended_) return !attemptedWrite_;
    auto end = [this](bool answer) {
        ended_ = true;
        onPause_ = nullptr;
        return answer;
    };
    if (!attemptedWrite_) return end(true);
    if (speech_.hasManualEdits()) return end(false);
    reconcile();
    auto reading = editor_->snapshot();
    if (paused_ || pending_ || writing_ || !reading || *reading != expected_) return end(false);
    const TextRange range{original_.selection.location, u16(inserted_)};
    const std::string selectedBefore = sub16(original_.text, original_.selection.location, original_.selection.length);
    auto result = std::make_shared<std::optional<LiveTextWriteResult>>();
    ended_ = true;
    onPause_ = nullptr;
    editor_->replace(range, selectedBefore, expected_, std::nullopt,
                     [result](LiveTextWriteResult r) { *result = r; });
    // A restore typed in batches is still going out: it cannot be confirmed now.
    if (*result != LiveTextWriteResult::submitted) return false;
    auto now = editor_->snapshot();
    return now && now->text == original_.text && now->selection == original_.selection;
}

void LiveDictation::repairOwnedText(const std::string& text, Completion<bool> done) {
    if (!(paused_ || ended_) || text.empty()) return void(done(false));
    std::vector<std::string> candidates;
    if (!speech_.hasManualEdits()) {
        if (pending_ && !pending_->cumulative.empty()) candidates.push_back(pending_->cumulative);
        if (!inserted_.empty() && (candidates.empty() || candidates.front() != inserted_)) candidates.push_back(inserted_);
    }
    repairNext(std::move(candidates), text, std::move(done));
}

void LiveDictation::repairNext(std::vector<std::string> candidates, std::string text, Completion<bool> done) {
    if (candidates.empty()) return void(done(false));
    const std::string owned = candidates.front();
    candidates.erase(candidates.begin());
    std::weak_ptr<LiveDictation> weak = weak_from_this();
    editor_->repairTail(owned, text, [weak, candidates, text, done](bool repaired) {
        if (repaired) return void(done(true));
        auto self = weak.lock();
        if (!self) return void(done(false));
        self->repairNext(candidates, text, done);
    });
}

}  // namespace murmurly
