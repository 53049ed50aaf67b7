#include "app/AppDelegate.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/CorrectionLearner.h"
#include "base/Completion.h"
#include "base/Crypto.h"
#include "base/Unicode.h"

namespace murmurly {

namespace fs = std::filesystem;
using platform::PillState;
using platform::Sound;
using platform::StatusIcon;
using Busy = platform::TranscriptPopupDisplay::Busy;

namespace {

constexpr double kAnimFrameSeconds = 1.0 / 24.0;
constexpr double kLearnedSeconds = 1.6;
// Event and recorder times come as binary fractions of milliseconds or samples; compare them at
// microsecond resolution so that 0.6 s held reads as 0.6 and not 0.6000000000000001.
double toMicroseconds(double seconds) { return std::round(seconds * 1e6) / 1e6; }

std::string format(const char* fmt, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, value);
    return buffer;
}

// The recorder's level in dBFS as a 0...1 ring target: -50 dB and below is silence.
double levelFromPower(float db) {
    if (!std::isfinite(db)) return 0;
    double level = (static_cast<double>(db) + 50.0) / 50.0;
    return level < 0 ? 0 : (level > 1 ? 1 : level);
}

}  // namespace

AppDelegate::AppDelegate(Services s) : AppDelegate(std::move(s), Features{}) {}

AppDelegate::AppDelegate(Services s, Features features)
    : executor_(s.executor), config_(s.config), desktop_(s.desktop), shell_(s.shell), audio_(s.audio), rules_(s.rules),
      features_(features),
      menu_({s.desktop.statusMenu(), s.config, s.presenter, s.shell, s.desktop, features.commands, features.learning},
            *this),
      workspace_(s.desktop.workspace()), consent_(s.consent), pill_(s.pill), hud_(s.hud), popup_(s.popup), statusMenu_(s.desktop.statusMenu()),
      presenter_(s.presenter), pipeline_(s.pipeline), delivery_(s.delivery), failedClips_(s.failedClips),
      last_(s.lastTranscript), notifications_(s.notifications), temporaryDirectory_(std::move(s.temporaryDirectory)),
      keys_(s.executor.main(), DictationKey::Handlers{
                                   [this](double t) { fnDown(t); },
                                   [this](double t) { fnUp(t); },
                                   [this] { dictationKeyChord(); },
                                   [this](int code, bool repeat) { handleReturn(code, repeat); },
                               }) {}

// The key handlers above capture `this`, and the main queue may still hold one of their posts:
// the app's controller lives until the event loop ends, and tests drain the queue before they
// drop theirs.
AppDelegate::~AppDelegate() = default;

// --- helpers ----------------------------------------------------------------------------------

void AppDelegate::log(const std::string& line) const { config_.log(line); }

void AppDelegate::showHUD(const std::string& text, std::optional<double> seconds) { presenter_.showHUD(text, seconds); }

void AppDelegate::openSettings(const std::string& pane) { shell_.openSettings(pane); }

std::optional<DictationContext> AppDelegate::currentContext() {
    return DictationContext::current(workspace_, desktop_.accessibility(), config_.draftContext());
}

void AppDelegate::playSound(Sound sound) { presenter_.playSound(sound); }

fs::path AppDelegate::newClipURL(const fs::path& temporaryDirectory) {
    return temporaryDirectory / ("hushnote-" + crypto::uuidString() + ".wav");
}

bool AppDelegate::isClipFileName(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.rfind("hushnote", 0) == 0 && path.extension() == ".wav";
}


// --- start --------------------------------------------------------------------------------------

void AppDelegate::afterChordWindow(std::function<void()> action, bool byKey) {
    if (!byKey) {
        action();
        return;
    }
    chordTimer_ = executor_.main().schedule(seconds(kChordWindow), std::move(action));
}

void AppDelegate::startRecording() {
    if (state_ != AppState::idle || askingConsent_) return;
    // A start by the dictation key may yet turn out to be a shortcut: whatever the user would see
    // or hear of it waits out the chord window.
    const bool byKey = startedByThisPress_;
    chordTimer_.cancel();
    dictationSubmitted_ = false;
    preparedRecordingPIDs_.clear();
    // A new dictation ends the verification of an older paste, silently.
    delivery_.abandonPaste();

    // Gates: nothing is recorded unless the user may and can send it somewhere.
    if (config_.requireSignIn() && !(features_.account && features_.account->isSignedIn())) {
        afterChordWindow([this] {
            showHUD(std::string("Sign in to ") + APP_NAME + " to dictate", 2.5);
            playSound(Sound::Basso);
            openSettings("account");
        }, byKey);
        return;
    }
    const ModelChoice model = ModelChoice::current(config_, features_.hosted);
    if (model.needsKey && (!model.key || model.key->empty())) {
        afterChordWindow([this, provider = model.providerName] {
            std::string text = "\xE2\x9A\xA0\xEF\xB8\x8F No " + provider + " API key \xE2\x80\x94 add one in Settings";
            if (config_.proOffered()) text += std::string(", or use ") + APP_NAME + " Pro";
            showHUD(text, 2.5);
            playSound(Sound::Basso);
            openSettings("general");
        }, byKey);
        return;
    }
    // The consent is about sending dictation to an AI service: an on-device model sends nothing.
    if (!model.onDevice && !consent_.given()) {
        afterChordWindow([this] {
            askingConsent_ = true;
            const bool allowed = consent_.ensure();
            askingConsent_ = false;
            if (!allowed) {
                showHUD("Nothing recorded \xE2\x80\x94 dictation needs your OK to use an AI service", 2.5);
                return;
            }
            // The dialog ran a nested loop: whatever happened meanwhile, only an idle app starts,
            // and the dialog already showed that this press was no shortcut.
            startedByThisPress_ = false;
            if (state_ == AppState::idle) startRecording();
        }, byKey);
        return;
    }

    popup_.hide();
    if (features_.learning) features_.learning->stop();
    if (config_.autoLearn() || (config_.liveTyping() && model.streaming)) {
        if (features_.learning) {
            if (auto app = workspace_.frontmostApplication(); app && !app->isThisApplication) {
                preparedRecordingPIDs_.insert(app->pid);
                features_.learning->prepare(app->pid);
            }
        }
    }

    audioURL_ = newClipURL(temporaryDirectory_);
    captureID_ = crypto::uuidString();
    recordingStartedAt_ = executor_.clock().now();
    announced_ = false;
    heardFirstAudio_ = false;

    const bool streaming = model.streaming;
    if (streaming) {
        if (!startStreaming(model)) return;
    } else {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        Queue& main = executor_.main();
        auto onFailure = [weak, id = captureID_, &main](const std::string& error) {
            main.post([weak, id, error] {
                if (auto self = weak.lock()) self->lateMicrophoneFailure(id, error);
            });
        };
        auto started = audio_.startClipRecorder(audioURL_, onFailure);
        if (!started.ok() || !started.value()) {
            startFailed("Could not start the microphone");
            return;
        }
        recorder_ = std::move(started.value());
    }

    state_ = AppState::recording;
    if (streaming) updateBackspaceTap();
    maxLenTimer_ = executor_.main().schedule(seconds(MAX_CLIP_SECONDS), [this] { stopAndTranscribe(); });
    // The microphone is already capturing: a chord costs no speech, but shows and sounds nothing.
    afterChordWindow([this] { announceRecording(); }, byKey);
}

void AppDelegate::announceRecording() {
    if (state_ != AppState::recording || announced_) return;
    announced_ = true;
    pill_.setState(PillState::recording);
    startAnim();
    menu_.showState(AppState::recording);
    // The streaming path sounds at its first audio; when that came during the window, now.
    if (!sonioxRecording_ || heardFirstAudio_) playSound(Sound::Pop);
    log("Recording started");
    screenshotForPolish();
}

bool AppDelegate::startStreaming(const ModelChoice& model) {
    const std::string streamID = crypto::uuidString();
    firstLiveText_ = false;
    const bool liveTyping = config_.liveTyping();
    if (liveTyping) startLiveTyping();
    liveStreamID_ = streamID;
    previewDraft_ = std::make_shared<LivePreviewDraft>();
    livePreviewOnly_ = liveTyping && (!liveTyping_ || liveTyping_->showsLivePreview());
    toldNoKeyTap_ = false;

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    Queue& main = executor_.main();
    auto onUpdate = [weak, streamID, &main](const speech::LiveSpeechUpdate& update) {
        main.post([weak, streamID, update] {
            auto self = weak.lock();
            if (!self || self->liveStreamID_ != streamID) return;
            if (self->state_ != AppState::recording && self->state_ != AppState::transcribing) return;
            if (!self->firstLiveText_) {
                self->firstLiveText_ = true;
                const double after = toSeconds(self->executor_.clock().now() - self->recordingStartedAt_);
                self->log(format(self->liveTextLogFormat_, after));
            }
            self->liveUpdate(update);
        });
    };
    // A session left from an earlier dictation is never finished: drop it, which ends its stream.
    dropSonioxRecording();
    sonioxRecording_ = audio_.startLiveSession(audioURL_, model, onUpdate);

    StreamingCallbacks callbacks;
    std::weak_ptr<LiveRecognitionSession> session = sonioxRecording_;
    callbacks.onPCM = [session](std::string_view bytes) {
        if (auto s = session.lock()) s->appendPCM(bytes);
    };
    callbacks.onFirstAudio = [weak, streamID, &main] {
        main.post([weak, streamID] {
            auto self = weak.lock();
            if (!self || self->liveStreamID_ != streamID || self->state_ != AppState::recording) return;
            const double after = toSeconds(self->executor_.clock().now() - self->recordingStartedAt_);
            self->log(format("Microphone: first audio after %.2fs", after));
            self->heardFirstAudio_ = true;
            if (self->announced_) self->playSound(Sound::Pop);
        });
    };
    callbacks.onFailure = [weak, streamID, &main](const std::string& error) {
        main.post([weak, streamID, error] {
            auto self = weak.lock();
            // The stream id outlives the stop until the pipeline clears live typing: a failure
            // reported while the clip is being transcribed must not delete that clip.
            if (!self || self->liveStreamID_ != streamID || self->state_ != AppState::recording) return;
            self->microphoneFailed(error);
        });
    };
    auto started = audio_.startStreamingRecorder(audioURL_, std::move(callbacks));
    if (!started.ok() || !started.value()) {
        startFailed(started.ok() ? "Could not start the microphone" : started.message());
        return false;
    }
    recorder_ = std::move(started.value());
    liveTextLogFormat_ = model.onDevice ? "Offline: first live text after %.2fs" : "Soniox: first live text after %.2fs";
    if (model.onDevice) log("Offline: decoding the microphone while you speak (" + model.modelId + ")");
    else log("Soniox: direct microphone streaming with provisional text");
    return true;
}

void AppDelegate::lateMicrophoneFailure(const std::string& captureID, const std::string& error) {
    if (captureID != captureID_ || state_ != AppState::recording) return;
    microphoneFailed(error);
}

void AppDelegate::microphoneFailed(const std::string& error) {
    // A microphone that gives up after the user has spoken for a while must not cost them what
    // was recorded: that part is transcribed, and the user is still told.
    if (recorder_ && toMicroseconds(recorder_->currentTime()) >= MIN_CLIP_SECONDS) {
        log("Microphone failed mid-recording: " + error + "; transcribing what was recorded");
        showHUD("\xE2\x9A\xA0\xEF\xB8\x8F Mic error \xE2\x80\x94 check permissions", 2.5);
        playSound(Sound::Basso);
        stopAndTranscribe();
        return;
    }
    discardActiveClip();
    startFailed(error);
}

void AppDelegate::dropSonioxRecording() {
    if (!sonioxRecording_) return;
    sonioxRecording_->cancel();
    sonioxRecording_.reset();
}

void AppDelegate::startFailed(const std::string& error) {
    chordTimer_.cancel();
    if (recorder_) {
        recorder_->stop();
        recorder_.reset();
    }
    dropSonioxRecording();
    if (liveTyping_) liveTyping_->cancel();
    clearLiveTyping();
    std::error_code ec;
    if (!audioURL_.empty()) fs::remove(audioURL_, ec);
    log("Recording failed to start: " + error);
    showHUD("\xE2\x9A\xA0\xEF\xB8\x8F Mic error \xE2\x80\x94 check permissions", 2.5);
    playSound(Sound::Basso);
}

void AppDelegate::screenshotForPolish() {
    screenGrab_.reset();
    // Without a capture service (a build or desktop that has none) there is nothing to start and
    // no permission to ask for.
    if (!config_.screenContext() || !features_.screenCapture) return;
    auto context = currentContext();
    if (context && context->isSecure()) {
        log("Screenshot: skipped \xE2\x80\x94 password field");
        return;
    }
    screenGrab_ = features_.screenCapture->start();
    if (screenGrab_) return;
    const bool preauthorised = features_.screenCapture->preauthorised();
    if (!preauthorised && !toldAboutScreenRecording_) {
        toldAboutScreenRecording_ = true;
        showHUD(std::string("Screenshot polish needs Screen Recording \xE2\x80\x94 allow ") + APP_NAME +
                    " in System Settings",
                3.0);
        features_.screenCapture->requestAccess();
    }
}

// --- stop, discard, cancel -------------------------------------------------------------------------

void AppDelegate::stopAndTranscribe() {
    if (state_ != AppState::recording || !recorder_) return;
    maxLenTimer_.cancel();
    chordTimer_.cancel();
    const double duration = recorder_->currentTime();
    if (auto following = liveFollowing_.lock()) following->freezeTarget();
    clickMonitor_.reset();
    backspaceTap_.reset();
    recorder_->stop();
    recorder_.reset();

    if (toMicroseconds(duration) >= MIN_CLIP_SECONDS) {
        state_ = AppState::transcribing;
        pill_.setState(PillState::transcribing);
        menu_.showState(AppState::transcribing);
        playSound(Sound::Tink);
        log(format("Recording stopped (%.1fs), transcribing", duration));
        std::optional<DictationContext> context =
            liveContext_ ? liveContext_ : currentContext();
        if (context) {
            log("Dictating into: " + context->line());
            if (context->draft) {
                log("Continuing a draft (" + std::to_string(unicode::characterCount(*context->draft)) +
                    " chars before the caret)");
            }
        }
        runPipeline(audioURL_, duration, context, false);
        return;
    }

    dropSonioxRecording();
    if (liveTyping_) liveTyping_->cancel();
    clearLiveTyping();
    std::error_code ec;
    fs::remove(audioURL_, ec);
    state_ = AppState::idle;
    stopAnim();
    pill_.setState(PillState::idle);
    menu_.showState(AppState::idle);
    log(format("Clip too short (%.2fs), discarded", duration));
}

bool AppDelegate::discardActiveClip() {
    if (state_ != AppState::recording || !recorder_) return false;
    maxLenTimer_.cancel();
    chordTimer_.cancel();
    recorder_->stop();
    recorder_.reset();
    dropSonioxRecording();
    screenGrab_.reset();
    if (liveTyping_) liveTyping_->cancel();
    clearLiveTyping();
    std::error_code ec;
    fs::remove(audioURL_, ec);
    backToIdle();
    pill_.setState(PillState::idle);
    return true;
}

void AppDelegate::cancelRecording() {
    if (!discardActiveClip()) return;
    playSound(Sound::Bottle);
    showHUD("Discarded", 1.0);
    log("Recording discarded from the pill");
}

void AppDelegate::backToIdle() {
    state_ = AppState::idle;
    stopAnim();
    pill_.setPolishing(false);
    menu_.showState(AppState::idle);
}

void AppDelegate::clearLiveTyping() {
    clickMonitor_.reset();
    backspaceTap_.reset();
    previewDraft_ = std::make_shared<LivePreviewDraft>();
    liveStreamID_.reset();
    if (livePreviewOnly_) presenter_.hideHUD();
    livePreviewOnly_ = false;
    liveTimer_.cancel();
    ackPoll_.cancel();
    liveTyping_.reset();
    liveFollowing_.reset();
    liveContext_.reset();
}

// --- the transcript pipeline ----------------------------------------------------------------------

void AppDelegate::runPipeline(const fs::path& clipURL, double duration, const std::optional<DictationContext>& context,
                              bool copyOnly) {
    FinishedDictation dictation;
    dictation.clip = clipURL;
    dictation.duration = duration;
    dictation.context = context;
    dictation.copyOnly = copyOnly;
    dictation.liveTyping = liveTyping_;
    dictation.previewDraft = previewDraft_;
    dictation.sonioxRecording = std::move(sonioxRecording_);
    dictation.screenGrab = std::move(screenGrab_);
    sonioxRecording_.reset();
    screenGrab_.reset();
    pipeline_.run(std::move(dictation), weak_from_this());
}

void AppDelegate::copyLastTranscript() {
    if (last_.text.empty()) {
        showHUD("Nothing dictated yet", 1.2);
        return;
    }
    delivery_.putOnClipboard(last_.text);
    popup_.hide();
    showHUD("\xF0\x9F\x93\x8B Copied", 1.2);
}

// --- retry and the pill ------------------------------------------------------------------------

void AppDelegate::retryFailedClip() {
    if (!failedClips_.clip()) {
        showHUD("Nothing to retry", 1.2);
        return;
    }
    if (state_ != AppState::idle) return;
    std::error_code ec;
    if (!fs::exists(failedClips_.clip()->url, ec)) {
        failedClips_.forget();
        showHUD("The failed recording is gone", 1.5);
        return;
    }
    popup_.hide();
    state_ = AppState::transcribing;
    pill_.setState(PillState::transcribing);
    menu_.showState(AppState::transcribing);
    playSound(Sound::Tink);
    log(format("Retrying failed clip (%.1fs)", failedClips_.clip()->duration));
    auto context = currentContext();
    const FailedClip clip = *failedClips_.clip();
    // Return pressed during an earlier dictation says nothing about this one.
    dictationSubmitted_ = false;
    runPipeline(clip.url, clip.duration, context, failedClips_.needsCopy());
}

void AppDelegate::pillClicked() {
    if (state_ == AppState::recording) {
        stopAndTranscribe();
        return;
    }
    if (state_ == AppState::transcribing) return;
    if (failedClips_.clip() && failedClips_.pillMeansRetry() && pill_.state() == PillState::attention) {
        retryFailedClip();
        return;
    }
    if (popup_.isVisible()) {
        popup_.hide();
        return;
    }
    if (last_.text.empty()) {
        showHUD("Nothing dictated yet", 1.2);
        return;
    }
    if (pill_.state() == PillState::attention) pill_.setState(PillState::idle);
    showLastTranscriptPopup();
}

void AppDelegate::showLastTranscriptPopup() {
    popup_.show(last_.text);
    popup_.setBusy(popupBusy_);
}

// --- stale clips, sleep and wake, Return -----------------------------------------------------------

void AppDelegate::sweepStaleClips() {
    std::error_code ec;
    fs::directory_iterator it(temporaryDirectory_, ec);
    if (ec) return;
    int count = 0;
    // Stepped with an error code: a directory that changes or becomes unreadable while it is
    // listed ends the sweep instead of throwing out of the launch.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (!isClipFileName(p) || p == audioURL_) continue;
        std::error_code removeError;
        fs::remove(p, removeError);
        ++count;
    }
    if (count > 0) log("Swept " + std::to_string(count) + " leftover clip(s) from a previous run");
}

void AppDelegate::systemWillSleep() {
    if (discardActiveClip()) log("Sleeping mid-recording \xE2\x80\x94 clip discarded");
    audio_.closeNow();
}

void AppDelegate::systemDidWake() {
    keys_.resetFromPhysicalState(desktop_.keyMonitor().isDictationKeyDown());
    fnPressedAt_ = 0;
    startedByThisPress_ = false;
    const bool discarded = discardActiveClip();
    log(discarded ? "Woke from sleep \xE2\x80\x94 stale clip discarded" : "Woke from sleep");
}

void AppDelegate::handleReturn(int keyCode, bool isRepeat) {
    if (keyCode != kReturnKeyCode && keyCode != kKeypadEnterKeyCode) return;
    if (isRepeat) return;
    if (state_ != AppState::recording && state_ != AppState::transcribing) return;
    dictationSubmitted_ = true;
    // The session keeps what it typed: the saved transcript is the whole of it.
    clearLiveTyping();
    if (state_ == AppState::recording) stopAndTranscribe();
    log("Return ended dictation; final transcript will be saved without insertion");
}

// --- the dictation key ------------------------------------------------------------------------------

void AppDelegate::handleKeyEvent(const platform::KeyEvent& event) { keys_.handle(event); }

void AppDelegate::fnDown(double at) {
    fnPressedAt_ = at;
    if (state_ == AppState::idle) {
        startedByThisPress_ = true;
        startRecording();
    } else if (state_ == AppState::recording) {
        startedByThisPress_ = false;
        stopAndTranscribe();
    }
}

void AppDelegate::fnUp(double at) {
    if (state_ == AppState::recording && startedByThisPress_) {
        const double held = toMicroseconds(at - fnPressedAt_);
        if (held > HOLD_THRESHOLD) {
            log(format("fn: held %.2fs \xE2\x80\x94 released, stopping", held));
            stopAndTranscribe();
        } else {
            log(format("fn: tapped (%.2fs) \xE2\x80\x94 recording until the next press", held));
        }
    }
    startedByThisPress_ = false;
}

void AppDelegate::dictationKeyChord() {
    // The dictation key is an ordinary key on a PC keyboard (Right Ctrl by default), so the user
    // also presses it for shortcuts. What such a press started was never meant: it goes without a
    // trace (a refused gate's message or dialog included).
    if (!startedByThisPress_) return;
    startedByThisPress_ = false;
    if (!chordTimer_.active()) return;
    chordTimer_.cancel();
    if (state_ == AppState::recording && discardActiveClip())
        log("fn: pressed with another key (a shortcut) \xE2\x80\x94 recording discarded");
}

// --- the indicators -----------------------------------------------------------------------------------

void AppDelegate::startAnim() {
    animTimer_ = executor_.main().scheduleRepeating(seconds(kAnimFrameSeconds), [this] { animationTick(); });
}

void AppDelegate::stopAnim() {
    animTimer_.cancel();
    animPhase_ = 0;
    pill_.setLevel(0);
}

void AppDelegate::animationTick() {
    animPhase_ += kAnimFrameSeconds;
    statusMenu_.animate(animPhase_);
    double level = 0;
    if (state_ == AppState::recording && recorder_) {
        recorder_->updateMeters();
        level = levelFromPower(recorder_->averagePower(0));
    }
    // Every frame reaches the pill, which also animates its other states from these ticks.
    pill_.setLevel(level);
}

void AppDelegate::repositionUI() { pill_.reposition(); }

void AppDelegate::flashSuccess() { presenter_.setPillState(PillState::success); }

void AppDelegate::flashLearned() {
    pill_.setState(PillState::learned);
    startAnim();
    learnedTimer_ = executor_.main().schedule(seconds(kLearnedSeconds), [this] {
        if (state_ == AppState::idle) stopAnim();
        if (pill_.state() == PillState::learned) pill_.setState(PillState::idle);
    });
}

void AppDelegate::learned(const std::string& from, const std::string& to) {
    auto outcome = CorrectionLearner::learn(rules_, VocabularyStore::shared(), from, to);
    if (!outcome) return;
    log(outcome->logLine);
    showHUD(outcome->hud, CorrectionLearner::learnedHudSeconds);
    flashLearned();
}

// --- start-up ------------------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching(const LaunchInfo& info) {
    log(std::string(APP_NAME) + " " + info.version + " (build " + info.build +
        ") \xE2\x80\x94 provisional live-typing build; path: " + info.path);
    log("Input repair revision: 2026-10-14-focus-backfill-v6");
    audio_.setKeepWarm(config_.keepMicWarm());

    statusMenu_.setIcon(StatusIcon::idle);
    installMenu();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    if (!statusMenu_.available()) log("Tray: no system tray on this desktop yet; the icon appears when one starts");

    // Placed once; from then on the pill follows the screens and the pointer through their events.
    repositionUI();

    (void)desktop_.accessibility().isProcessTrustedWithPrompt();
    const bool trusted = desktop_.accessibility().isProcessTrusted();
    log(std::string("Launched (website build). Paste permission: ") + (trusted ? "true" : "false") +
        ". Model: " + config_.model());
    audio_.requestAccess([weak](bool granted) {
        if (auto self = weak.lock()) self->log(std::string("Microphone access granted: ") + (granted ? "true" : "false"));
    });
    if (!desktop_.keyMonitor().start([weak](const platform::KeyEvent& e) {
            if (auto self = weak.lock()) self->handleKeyEvent(e);
        })) {
        log("Hotkey: the dictation key cannot be watched on this desktop");
    }
    observingSleep_ = desktop_.power().observe(
        [weak] {
            if (auto self = weak.lock()) self->systemWillSleep();
        },
        [weak] {
            if (auto self = weak.lock()) self->systemDidWake();
        });

    if (notifications_) {
        settingsObserver_ = notifications_->addObserver(notifications::settingsChanged,
                                                        [this](const Notification&) { settingsChanged(); });
    }
    sweepStaleClips();

    if (config_.requireSignIn() && !(features_.account && features_.account->isSignedIn())) openSettings("account");
    if (const std::size_t n = rules_.rules().size(); n > 0) log("Loaded " + std::to_string(n) + " replacement rule(s)");
    const ModelChoice model = ModelChoice::current(config_, features_.hosted);
    if (config_.offlineByDefault()) {
        log("Model: no API key configured \xE2\x80\x94 dictating offline with " + model.modelId);
    }
    if (model.needsKey && (!model.key || model.key->empty())) {
        if (features_.hosted && notifications_ && features_.account && features_.account->isSignedIn()) {
            launchKeyCheck_ = notifications_->addObserver(notifications::proChanged, [this](const Notification&) {
                launchKeyCheck_.reset();
                warnIfNoKeyAtLaunch();
            });
        } else {
            warnIfNoKeyAtLaunch();
        }
    }
    bool background = false;
    std::string pane = "general";
    for (std::size_t i = 0; i < info.arguments.size(); ++i) {
        if (info.arguments[i] == "--background") background = true;
        if (info.arguments[i] == "--settings" && i + 1 < info.arguments.size()) pane = info.arguments[i + 1];
    }
    if (!background) openSettings(pane);
}

void AppDelegate::warnIfNoKeyAtLaunch() {
    const ModelChoice model = ModelChoice::current(config_, features_.hosted);
    if (!model.needsKey || (model.key && !model.key->empty())) return;
    showHUD("\xE2\x9A\xA0\xEF\xB8\x8F No " + model.providerName +
                " API key \xE2\x80\x94 add one in the window that just opened",
            3.0);
}

void AppDelegate::applicationWillTerminate() {
    audio_.closeNow();
    dropSonioxRecording();
    if (liveTyping_) liveTyping_->cancel();
    clearLiveTyping();
    if (recorder_) {
        recorder_->stop();
        recorder_.reset();
        std::error_code ec;
        fs::remove(audioURL_, ec);
    }
    animTimer_.cancel();
    maxLenTimer_.cancel();
    chordTimer_.cancel();
    settingsObserver_.reset();
    launchKeyCheck_.reset();
}

bool AppDelegate::isURL(const std::string& text) {
    // A scheme (a letter, then letters, digits, "+", "-" or "."), a colon, and no spaces or
    // control characters anywhere: links arrive from any process on the session bus.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || text.size() > kMaxURLLength) return false;
    auto isAlpha = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool AppDelegate::handleURLEvent(const std::string& url) {
    if (!isURL(url)) return false;
    if (!features_.account) {
        log("Ignored a link this build does not handle: " + url.substr(0, url.find('?')));
        return false;
    }
    if (!features_.account->handleURL(url)) return false;
    showHUD("\xE2\x9C\x93 Signed in \xE2\x80\x94 syncing your settings", 2.5);
    openSettings("account");
    return true;
}

void AppDelegate::showSettingsFromOtherInstance(const std::string& pane) {
    shell_.activate();
    openSettings(pane);
}

void AppDelegate::settingsChanged() {
    audio_.setKeepWarm(config_.keepMicWarm());
    menu_.settingsChanged();
}

std::vector<platform::MenuEntry> AppDelegate::buildMenu() const { return menu_.entries(); }

void AppDelegate::installMenu() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    menu_.install(
        [weak](const std::string& action) {
            if (auto self = weak.lock()) self->performMenuAction(action);
        },
        [weak](const std::string& action) {
            auto self = weak.lock();
            return self && self->validateMenuItem(action);
        });
}

bool AppDelegate::validateMenuItem(const std::string& action) const { return menu_.validate(action); }

void AppDelegate::performMenuAction(const std::string& action) { menu_.perform(action); }

bool AppDelegate::canRetry() const { return failedClips_.clip().has_value() && state_ == AppState::idle; }

void AppDelegate::menuToggle() {
    if (state_ == AppState::idle) startRecording();
    else if (state_ == AppState::recording) stopAndTranscribe();
}

void AppDelegate::menuLastTranscript() {
    if (last_.text.empty()) {
        showHUD("Nothing dictated yet", 1.2);
        return;
    }
    showLastTranscriptPopup();
}

void AppDelegate::menuHelp() { menu_.help(); }

}  // namespace murmurly
