#include "delivery/TerminalLiveDictation.h"

#include "base/Unicode.h"

namespace murmurly {

namespace {
bool isControlScalar(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }
}  // namespace

std::string TerminalLiveDictation::safeText(std::string_view text) {
    std::u32string out;
    for (char32_t c : unicode::toScalars(text)) {
        if (c == U'\t' || c == U'\n' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            out.push_back(U' ');
        } else if (!isControlScalar(c)) {
            out.push_back(c);
        }
    }
    return unicode::fromScalars(out);
}

std::shared_ptr<TerminalLiveDictation> TerminalLiveDictation::create(std::unique_ptr<TerminalTextSink> sink,
                                                                     Clock now, Clock audioTime) {
    if (!sink) return nullptr;
    std::shared_ptr<TerminalLiveDictation> session(
        new TerminalLiveDictation(std::move(sink), std::move(now), std::move(audioTime)));
    std::weak_ptr<TerminalLiveDictation> weak = session;
    session->sink_->setOnUserEdit([weak] {
        if (auto self = weak.lock()) self->userEdited();
    });
    return session;
}

TerminalLiveDictation::TerminalLiveDictation(std::unique_ptr<TerminalTextSink> sink, Clock now, Clock audioTime)
    : sink_(std::move(sink)), now_(std::move(now)), audioTime_(std::move(audioTime)) {}

TerminalLiveDictation::~TerminalLiveDictation() { sink_->stopMonitoring(); }

void TerminalLiveDictation::userEdited() {
    if (ended_ || paused_) return;
    // What is on screen stays; only speech after this moment is typed, after a settle.
    speech_.beginAfterEdit(audioTime_());
    inserted_.clear();
    resumeAfter_ = now_() + editSettle;
}

bool TerminalLiveDictation::awaitingAcknowledgement() const {
    return !ended_ && !paused_ && (now_() < resumeAfter_ || writing_);
}

void TerminalLiveDictation::receive(const speech::LiveSpeechUpdate& update) {
    if (ended_ || paused_) return;
    speech_.receive(update);
    checkTarget();
}

void TerminalLiveDictation::checkTarget() {
    if (ended_ || paused_) return;
    if (!sink_->isCurrent()) pause(sink_->relinquishReason().value_or("target/edit change"));
    if (!paused_ && now_() >= resumeAfter_) flush(speech_.text());
}

void TerminalLiveDictation::flush(const std::string& text) {
    if (writing_) return;
    const std::string t = safeText(text);
    const auto had = unicode::characters(inserted_);
    const auto want = unicode::characters(t);
    std::size_t common = 0;
    while (common < had.size() && common < want.size() && had[common] == want[common]) ++common;
    const int remove = static_cast<int>(had.size() - common);
    std::string add;
    for (std::size_t i = common; i < want.size(); ++i) add += want[i];
    if (remove < 1 && add.empty()) return;
    attemptedWrite_ = true;
    lastAttemptedTokenStart_ = speech_.maximumTokenStartMilliseconds();
    writing_ = true;
    std::weak_ptr<TerminalLiveDictation> weak = weak_from_this();
    sink_->replaceSuffix(remove, add, [weak, t](bool delivered) {
        auto self = weak.lock();
        if (!self) return;
        self->writing_ = false;
        if (delivered) {
            self->inserted_ = t;
            return;
        }
        if (self->sink_->isCurrent()) self->pause("keystrokes not delivered");
        else self->pause(self->sink_->relinquishReason().value_or("target/edit change"));
    });
}

void TerminalLiveDictation::pause(const std::string& reason) {
    if (paused_) return;
    paused_ = true;
    pauseReason_ = reason;
    if (onPause_) {
        auto callback = onPause_;
        callback();
    }
}

void TerminalLiveDictation::end() {
    ended_ = true;
    onPause_ = nullptr;
    sink_->stopMonitoring();
}

bool TerminalLiveDictation::finish(const std::string& text) {
    if (ended_) return false;
    checkTarget();
    // Settling after the user's edit, or the keys of a write still going out: ask again shortly.
    if (!ended_ && !paused_ && awaitingAcknowledgement()) return false;
    if (!paused_) flush(speech_.hasManualEdits() ? speech_.text() : text);
    if (!paused_ && writing_) return false;
    end();
    return !paused_;
}

bool TerminalLiveDictation::cancel() {
    end();
    // Typed keystrokes cannot be taken back.
    return !attemptedWrite_;
}

}  // namespace murmurly
