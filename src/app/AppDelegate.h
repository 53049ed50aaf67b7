#pragma once
// The application controller: one dictation at a time, from the key press through recording to
// the hand-over to the transcript pipeline, and the visible state (status icon, menu, pill, HUD,
// sounds) kept in step with it. Qt-free: every desktop service arrives through an interface, so
// the whole lifecycle runs on the fake platform in virtual time.
//
// Everything here runs on the main queue.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/AIConsent.h"
#include "app/AccountGate.h"
#include "app/AppShell.h"
#include "app/CorrectionLearning.h"
#include "app/DictationAudio.h"
#include "app/MenuCommands.h"
#include "app/ModelChoice.h"
#include "app/ScreenCapture.h"
#include "app/AppState.h"
#include "app/StatusMenuController.h"
#include "platform/Desktop.h"
#include "app/DictationContext.h"
#include "app/DictationPipeline.h"
#include "app/DictationPresenter.h"
#include "app/FailedClipKeeper.h"
#include "app/LastTranscript.h"
#include "app/LiveRecognitionSession.h"
#include "app/PipelineHost.h"
#include "delivery/AXLiveTextEditor.h"
#include "delivery/DictationFocus.h"
#include "delivery/FocusFollowingDictation.h"
#include "delivery/LivePreviewDraft.h"
#include "delivery/TranscriptDelivery.h"
#include "text/PolishService.h"
#include "audio/DictationRecorder.h"
#include "base/Executor.h"
#include "base/NotificationCenter.h"
#include "base/Result.h"
#include "input/DictationKey.h"
#include "platform/Alerts.h"
#include "platform/Indicators.h"
#include "platform/Sounds.h"
#include "platform/Workspace.h"
#include "settings/Config.h"

namespace murmurly {

inline constexpr double HOLD_THRESHOLD = 0.6;
inline constexpr double MIN_CLIP_SECONDS = 0.4;
inline constexpr double MAX_CLIP_SECONDS = 300;


class AppDelegate : public PipelineHost, public DictationCommands, public std::enable_shared_from_this<AppDelegate> {
public:
    struct Services {
        Executor& executor;
        Config& config;
        platform::Desktop& desktop;
        AppShell& shell;
        AIConsent& consent;
        platform::PillDisplay& pill;
        platform::HudDisplay& hud;
        platform::TranscriptPopupDisplay& popup;
        DictationPresenter& presenter;
        DictationAudio& audio;
        DictationPipeline& pipeline;
        TranscriptDelivery& delivery;
        FailedClipKeeper& failedClips;
        LastTranscript& lastTranscript;
        ReplacementStore& rules;
        NotificationCenter* notifications = nullptr;
        std::filesystem::path temporaryDirectory;  // where clip files go
    };

    // Services that other parts of the system bring as they land. None: this build has no such
    // service — the sign-in gate counts the user as signed out, no correction is watched, no
    // screenshot is taken, and the menu's STE and update items are disabled.
    struct Features {
        AccountGate* account = nullptr;
        CorrectionLearning* learning = nullptr;
        ScreenCapture* screenCapture = nullptr;
        MenuCommands* commands = nullptr;
        // What the hosted service runs for the signed-in account (its models need no own key).
        const HostedCoverage* hosted = nullptr;
    };

    using FailedClip = FailedClipKeeper::Clip;
    // Another key (or a mouse button) pressed this soon after the dictation key makes the press a
    // shortcut; until then a recording the press started is neither heard nor shown.
    static constexpr double kChordWindow = DictationKey::kChordWindow;

    struct LaunchInfo {
        std::string version = "unknown";
        std::string build = "unknown";
        std::string path = "unknown";
        std::vector<std::string> arguments;  // without the program name
    };

    explicit AppDelegate(Services services);
    AppDelegate(Services services, Features features);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // --- process start-up and the menu -------------------------------------------------------
    void applicationDidFinishLaunching(const LaunchInfo& info);
    void applicationWillTerminate();
    bool handleURLEvent(const std::string& url);
    void showSettingsFromOtherInstance(const std::string& pane = "general");
    void settingsChanged();
    std::vector<platform::MenuEntry> buildMenu() const;
    void performMenuAction(const std::string& action);
    bool validateMenuItem(const std::string& action) const;
    void menuToggle() override;
    void menuLastTranscript() override;
    bool canRetry() const override;
    void menuHelp();
    void playSound(platform::Sound sound);
    void repositionUI();
    void flashSuccess();
    void flashLearned();
    // Correction learning learned a pair: the rule, the dictionary word, the HUD and the pill.
    void learned(const std::string& from, const std::string& to);

    // --- the dictation lifecycle -----------------------------------------------------------
    void startRecording();
    void stopAndTranscribe();
    bool discardActiveClip();
    void cancelRecording();
    void retryFailedClip() override;
    void pillClicked();
    void sweepStaleClips();
    void backToIdle() override;
    void clearLiveTyping() override;
    void systemWillSleep();
    void systemDidWake();
    void handleReturn(int keyCode, bool isRepeat);
    // Whether the system's sleep and wake are observed (false without a system bus).
    bool observingSleep() const { return observingSleep_; }

    // --- the dictation key -----------------------------------------------------------------
    void handleKeyEvent(const platform::KeyEvent& event);
    void fnDown(double at);
    void fnUp(double at);
    // The dictation key was pressed together with another key.
    void dictationKeyChord();

    // --- the transcript pipeline ------------------------------------------------------------
    void runPipeline(const std::filesystem::path& clipURL, double duration,
                     const std::optional<DictationContext>& context, bool copyOnly);
    void deliver(PolishedTranscript transcript) { pipeline_.deliver(std::move(transcript), *this); }
    // The key for the selected speech model, or none.
    std::optional<std::string> keyForCurrentModel() const { return ModelChoice::current(config_, features_.hosted).key; }
    bool dictationSubmitted() const override { return dictationSubmitted_; }
    void completeLiveDelivery(std::shared_ptr<LiveTypingSession> session, const std::string& finalText,
                              bool polished, const std::vector<ReplacementStore::Hit>& fired) override;
    // The popup's Copy button.
    void copyLastTranscript();

    // --- live typing (AppDelegateLive.cpp) -----------------------------------------------------
    // The session for the focused field `focus`: terminal, paste-on-stop or accessibility typing;
    // none when the focus moved meanwhile or the field cannot be typed into.
    std::shared_ptr<LiveTypingSession> currentDictationTarget(const DictationFocus& focus);
    // Checks the field every 0.1 s until it shows the repaired text (8 readings at most).
    void confirmRepair(const std::string& finalText, bool polished, const std::vector<ReplacementStore::Hit>& fired);
    // Re-checks a session waiting for its host every 0.03 s, `tries` times at most.
    void pollAcknowledgement(const std::shared_ptr<LiveTypingSession>& session, int tries);
    // The frontmost application's focused field holds nothing but whitespace.
    bool focusedFieldIsEmpty();
    bool livePreviewOnly() const { return livePreviewOnly_; }
    const std::shared_ptr<LiveTypingSession>& liveTyping() const { return liveTyping_; }

    // --- state -----------------------------------------------------------------------------
    AppState state() const override { return state_; }
    const std::optional<FailedClip>& failedClip() const { return failedClips_.clip(); }
    bool failedClipNeedsCopy() const { return failedClips_.needsCopy(); }
    bool pillMeansRetry() const { return failedClips_.pillMeansRetry(); }
    const std::string& lastTranscript() const { return last_.text; }
    void setPopupBusy(platform::TranscriptPopupDisplay::Busy busy) { popupBusy_ = busy; }
    const std::filesystem::path& audioURL() const { return audioURL_; }
    bool fnIsDown() const { return keys_.fnIsDown(); }
    double fnPressedAt() const { return fnPressedAt_; }
    bool startedByThisPress() const { return startedByThisPress_; }
    bool animating() const { return animTimer_.active(); }

    // "hushnote-<UUID>.wav" in the temporary directory.
    static std::filesystem::path newClipURL(const std::filesystem::path& temporaryDirectory);
    static bool isClipFileName(const std::filesystem::path& path);
    // Whether a link handed over by the desktop or a second copy is a URL at all.
    static bool isURL(const std::string& text);
    static constexpr std::size_t kMaxURLLength = 8192;

private:
    void log(const std::string& line) const;
    void showHUD(const std::string& text, std::optional<double> seconds);
    void openSettings(const std::string& pane);
    void startFailed(const std::string& error);
    // A refused gate or the consent dialog, shown only once the press is known not to be a chord.
    void afterChordWindow(std::function<void()> action, bool byKey);
    // The visible and audible start of a recording that is already capturing.
    void announceRecording();
    void dropSonioxRecording();
    std::optional<DictationContext> currentContext();
    void installMenu();
    void startAnim();
    void stopAnim();
    void animationTick();
    void showLastTranscriptPopup();
    bool startStreaming(const ModelChoice& model);
    void lateMicrophoneFailure(const std::string& captureID, const std::string& error);
    void microphoneFailed(const std::string& error);
    void screenshotForPolish();
    // Live typing: the focus-following session of a streamed dictation and its timer, click
    // monitor and preview; each streaming update.
    void startLiveTyping();
    void liveUpdate(const speech::LiveSpeechUpdate& update);
    void liveTypingPaused();
    void liveTargetChanged();
    void finishLiveDelivery(const std::shared_ptr<LiveTypingSession>& session, const std::string& finalText,
                            bool polished, const std::vector<ReplacementStore::Hit>& fired);
    void pasteFinal(const std::string& finalText, std::function<bool()> targetCheck, bool polished,
                    const std::vector<ReplacementStore::Hit>& fired);
    void copyTranscriptForReview(const std::string& text);
    void notePipelineWork(bool polished, const std::vector<ReplacementStore::Hit>& fired);
    void checkRepair(std::string finalText, bool polished, std::vector<ReplacementStore::Hit> fired, int reading);
    AXEditingServices editingServices();
    // The Backspace tap is held only while the preview is all there is (nothing typed into a
    // field), so the system's own Backspaces never pass through it.
    void updateBackspaceTap();
    bool tappedBackspace(const platform::BackspacePress& press);

    Executor& executor_;
    Config& config_;
    platform::Desktop& desktop_;
    AppShell& shell_;
    DictationAudio& audio_;
    ReplacementStore& rules_;
    Features features_;
    StatusMenuController menu_;
    platform::Workspace& workspace_;
    AIConsent& consent_;
    platform::PillDisplay& pill_;
    platform::HudDisplay& hud_;
    platform::TranscriptPopupDisplay& popup_;
    platform::StatusMenu& statusMenu_;
    DictationPresenter& presenter_;
    DictationPipeline& pipeline_;
    TranscriptDelivery& delivery_;
    FailedClipKeeper& failedClips_;
    LastTranscript& last_;
    NotificationCenter* notifications_;
    std::filesystem::path temporaryDirectory_;

    DictationKey keys_;

    // The lifecycle.
    AppState state_ = AppState::idle;
    std::unique_ptr<DictationRecorder> recorder_;
    std::shared_ptr<LiveRecognitionSession> sonioxRecording_;
    std::filesystem::path audioURL_;
    std::optional<DictationContext> liveContext_;
    std::shared_ptr<LiveTypingSession> liveTyping_;
    std::shared_ptr<LivePreviewDraft> previewDraft_ = std::make_shared<LivePreviewDraft>();
    std::shared_ptr<ScreenGrab> screenGrab_;
    double fnPressedAt_ = 0;
    bool startedByThisPress_ = false;
    Timer maxLenTimer_;
    bool dictationSubmitted_ = false;
    std::set<int> preparedRecordingPIDs_;
    std::optional<std::string> liveStreamID_;
    std::string captureID_;  // the current recording, for late recorder callbacks
    bool livePreviewOnly_ = false;
    std::weak_ptr<FocusFollowingDictation> liveFollowing_;
    Timer liveTimer_;        // the 0.1 s focus check
    Timer ackPoll_;          // pollAcknowledgement
    Timer liveRetry_;        // completeLiveDelivery waiting for the host
    Timer repairTimer_;      // confirmRepair
    std::unique_ptr<platform::InputMonitorHandle> clickMonitor_;
    bool firstTyped_ = false;
    int repairPid_ = 0;
    std::unique_ptr<platform::BackspaceTap> backspaceTap_;
    bool toldNoKeyTap_ = false;
    bool toldAboutScreenRecording_ = false;
    MonoTime recordingStartedAt_{0};
    bool firstLiveText_ = false;
    const char* liveTextLogFormat_ = "Soniox: first live text after %.2fs";
    bool announced_ = false;
    bool heardFirstAudio_ = false;
    // The start's announcement, or a refused gate's message, waiting out the chord window.
    Timer chordTimer_;
    // The consent dialog runs a nested event loop; a key press inside it must not start another.
    bool askingConsent_ = false;
    platform::TranscriptPopupDisplay::Busy popupBusy_ = platform::TranscriptPopupDisplay::Busy::none;

    // Start-up and the indicators.
    Timer animTimer_;
    Timer learnedTimer_;
    double animPhase_ = 0;
    NotificationCenter::Token settingsObserver_;
    // A signed-in user's missing key is only told at launch once the hosted service said what it
    // runs (its first "hushnote.proChanged"): a covered model needs no key.
    NotificationCenter::Token launchKeyCheck_;
    void warnIfNoKeyAtLaunch();
    bool observingSleep_ = false;
};

}  // namespace murmurly
