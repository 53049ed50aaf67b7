#pragma once
// The rewrites the user asks for by hand: Polish of the last transcript (the popup's Polish
// button), the STE rewrite of the focused field or, without a usable field, of the last
// transcript (the menu, the popup's STE button and the Alt+S shortcut), and the shortcut itself,
// registered or handed back as the STE_HOTKEY setting says. Every failure leaves the field and
// the transcript as they were and says so in the HUD; an answer for a transcript that has since
// been replaced is dropped.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "app/AppState.h"
#include "app/DictationPresenter.h"
#include "app/LastTranscript.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "delivery/FieldRewriteTarget.h"
#include "delivery/TranscriptDelivery.h"
#include "hosted/HostedCoverage.h"
#include "platform/GlobalHotKeys.h"
#include "platform/Indicators.h"
#include "settings/Config.h"
#include "text/PolishClient.h"

namespace murmurly {

// What the rewrites need of the controller: whether a dictation runs, and the popup's busy mark
// (kept by the controller so that the popup opened later shows it too).
class RewriteHost {
public:
    virtual ~RewriteHost() = default;
    virtual AppState dictationState() const = 0;
    virtual void setPopupBusy(platform::TranscriptPopupDisplay::Busy busy) = 0;
};

class RewriteCommands {
public:
    using Busy = platform::TranscriptPopupDisplay::Busy;
    static constexpr const char* kHotKeyName = "Alt+S";

    struct Services {
        Config& config;
        PolishClient& polish;
        LastTranscript& last;
        TranscriptDelivery& delivery;
        DictationPresenter& presenter;
        platform::TranscriptPopupDisplay& popup;
        FieldRewriteTarget::Services field;
        platform::GlobalHotKeys& hotKeys;
        LogFn log;
        // When it does the language work, the popup's Polish goes there (STE it does not run).
        const HostedCoverage* hosted = nullptr;
    };

    RewriteCommands(Services services, RewriteHost& host);
    ~RewriteCommands();
    RewriteCommands(const RewriteCommands&) = delete;
    RewriteCommands& operator=(const RewriteCommands&) = delete;

    // The menu item and the shortcut: the focused field, else the last transcript.
    void steRewrite();
    // The popup's STE button.
    void steRewriteLastTranscript();
    // The popup's Polish button: the strong polish of the last transcript, copied.
    void polishLastTranscript();
    // Registers or hands back Alt+S as STE_HOTKEY says; at start and after every settings change.
    void syncSTEHotKey();

    bool hotKeyRegistered() const { return hotKey_ != nullptr; }
    bool steInFlight() const { return steInFlight_; }
    bool polishInFlight() const { return polishInFlight_; }

private:
    void steRewriteField(const FieldRewriteTarget& target, const std::string& key);
    std::optional<std::string> keyOrSay();
    void updateBusy();
    void hud(const std::string& text, double seconds) { s_.presenter.showHUD(text, seconds); }
    void log(const std::string& line) const {
        if (s_.log) s_.log(line);
    }

    Services s_;
    RewriteHost& host_;
    bool steInFlight_ = false;
    bool polishInFlight_ = false;
    std::optional<bool> hotKeyWanted_;
    std::unique_ptr<platform::HotKeyRegistration> hotKey_;
    // Completions arriving after this object is gone do nothing.
    std::shared_ptr<RewriteCommands*> self_;
};

}  // namespace murmurly
