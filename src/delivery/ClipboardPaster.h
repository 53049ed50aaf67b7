#pragma once
// Puts a finished transcript into the focused field of another application through the
// clipboard and a synthetic paste chord, then reads the field back to confirm that the host
// really inserted it. The user's clipboard is put back only after a confirmed paste; in every
// other outcome the transcript stays on the clipboard. A paste is never retried.
//
// Main thread only. A newer paste, or a plain copy, silently ends any paste still in flight.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Executor.h"
#include "base/Log.h"
#include "delivery/AXLiveTextEditor.h"
#include "delivery/DeliveryFeedback.h"
#include "delivery/PasteVerification.h"
#include "delivery/TranscriptDelivery.h"
#include "platform/Clipboard.h"
#include "settings/Config.h"

namespace murmurly {

class ClipboardPaster : public TranscriptDelivery {
public:
    static constexpr double dispatchDelay = 0.12;
    static constexpr double readbackInterval = 0.1;

    struct Services {
        Executor& executor;
        Config& config;
        platform::Accessibility& accessibility;
        platform::Workspace& workspace;
        platform::KeystrokePoster& poster;
        platform::GlobalInputMonitor& inputMonitor;
        platform::Clipboard& clipboard;
        DeliveryFeedback& feedback;
        LogFn log;
        // Starts correction learning on the pasted text (when "Learn my corrections" is on).
        std::function<void(const std::string& pasted)> beginCorrectionLearning;
    };

    explicit ClipboardPaster(Services services);
    ~ClipboardPaster() override;
    ClipboardPaster(const ClipboardPaster&) = delete;
    ClipboardPaster& operator=(const ClipboardPaster&) = delete;

    // `targetCheck` is asked once just before the chord is posted; `onConfirmed` runs only after
    // a confirmed readback.
    void pasteText(const std::string& text, std::function<bool()> targetCheck = {},
                   std::function<void()> onConfirmed = {}) override;
    // A plain copy: nothing is restored later. Ends any paste in flight.
    void putOnClipboard(const std::string& text) override;
    void abandonPaste() override;

    bool canPaste();
    void askToPaste();
    // Whether the focused element looks like a text field; nullopt when that cannot be told.
    std::optional<bool> focusIsTypeable();

    const std::string& pasteAttemptID() const { return pasteAttemptID_; }

private:
    struct Attempt;
    void dispatch();
    void readback();
    void cancel(const std::string& logLine, const std::optional<std::string>& hud);
    AXEditingServices editingServices();
    void log(const std::string& line) const;

    Services services_;
    std::string pasteAttemptID_;
    std::unique_ptr<Attempt> attempt_;
    Timer timer_;
};

}  // namespace murmurly
