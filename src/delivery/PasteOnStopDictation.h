#pragma once
// A session that types nothing while the user speaks: the words are previewed in the HUD and the
// final text is pasted on Stop, unless the user touched the field meanwhile. For editors that
// fight live keystrokes (the preferred applications, a setting of X11 classes).
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "delivery/LiveTextEditor.h"
#include "delivery/LiveTypingSession.h"
#include "delivery/TerminalTypingTarget.h"

namespace murmurly {

class PasteOnStopDictation : public LiveTypingSession, public std::enable_shared_from_this<PasteOnStopDictation> {
public:
    // Whether the application of this X11 class (lower case) prefers paste on Stop, from a
    // comma-separated list of classes (the PASTE_ON_STOP_APPS setting).
    static bool preferred(const std::optional<std::string>& bundleID, const std::string& classes);

    static std::shared_ptr<PasteOnStopDictation> withEditor(std::unique_ptr<LiveTextEditor> editor);
    static std::shared_ptr<PasteOnStopDictation> withSink(std::unique_ptr<TerminalTextSink> sink);
    ~PasteOnStopDictation() override;

    bool preservesStreamedText() const override { return false; }
    bool showsLivePreview() const override { return true; }
    bool hasAttemptedInsertion() const override { return false; }
    std::optional<double> lastAttemptedTokenStart() const override { return std::nullopt; }
    std::optional<double> pendingInsertionUntil() const override { return std::nullopt; }
    bool canVerifyInsertion() const override { return true; }
    bool awaitingAcknowledgement() const override { return false; }
    bool canFallbackToPaste() override { return readyToPaste_ && !pauseReason_ && targetIsCurrent_(); }
    std::optional<std::string> pauseReason() const override { return pauseReason_; }
    void setOnPause(std::function<void()> onPause) override { onPause_ = std::move(onPause); }

    void checkTarget() override;
    void receive(const speech::LiveSpeechUpdate&) override { checkTarget(); }
    using LiveTypingSession::receive;
    // Always false: the caller pastes (canFallbackToPaste tells whether it may).
    bool finish(const std::string& text) override;
    bool cancel() override;

private:
    PasteOnStopDictation() = default;
    void subscribe(const std::function<void(std::function<void()>)>& setOnUserEdit);
    void pause(const std::string& reason);

    std::unique_ptr<LiveTextEditor> editor_;
    std::unique_ptr<TerminalTextSink> sink_;
    std::function<bool()> targetIsCurrent_;
    std::function<void()> stopMonitoring_;
    bool ended_ = false;
    bool readyToPaste_ = false;
    std::optional<std::string> pauseReason_;
    std::function<void()> onPause_;
};

}  // namespace murmurly
