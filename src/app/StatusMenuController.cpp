#include "app/StatusMenuController.h"

#include "input/DictationKey.h"

namespace murmurly {

namespace {

struct Toggle {
    const char* action;
    const char* key;
    const char* onText;
    const char* offText;
    double seconds;
    const char* logPrefix;
};

constexpr Toggle kToggles[] = {
    {"menuToggleCleanup", "CLEANUP", "\xE2\x9C\x93 Cleanup on", "Cleanup off", 1.2, "Cleanup toggled: "},
    {"menuTogglePolish", "POLISH", "\xE2\x9C\x93 Polish on", "Polish off", 1.4, "Polish toggled: "},
    {"menuToggleAutoLearn", "AUTOLEARN", "\xE2\x9C\x93 Learning corrections", "Not learning corrections", 1.4,
     "Auto-learn toggled: "},
    {"menuToggleDraftContext", "DRAFTCONTEXT", "\xE2\x9C\x93 Polish sees your draft",
     "Polish no longer sees your draft", 1.4, "Draft context toggled: "},
};

bool flagOf(const Config& config, const std::string& key) {
    if (key == "CLEANUP") return config.cleanup();
    if (key == "POLISH") return config.polish();
    if (key == "AUTOLEARN") return config.autoLearn();
    return config.draftContext();
}

}  // namespace

const char* StatusMenuController::toggleTitle(AppState state) {
    switch (state) {
        case AppState::idle: return "Start Dictation";
        case AppState::recording: return "Stop & Transcribe";
        case AppState::transcribing: return "Transcribing\xE2\x80\xA6";
    }
    return "Start Dictation";
}

std::vector<platform::MenuEntry> StatusMenuController::entries() const {
    using platform::MenuEntry;
    const MenuEntry separator{};
    auto item = [](const std::string& title, const char* action, const char* shortcut = "") {
        MenuEntry e;
        e.title = title;
        e.action = action;
        e.shortcut = shortcut;
        return e;
    };
    auto check = [&](const char* title, const char* action) {
        MenuEntry e = item(title, action);
        e.checkable = true;
        for (const Toggle& t : kToggles) {
            if (std::string(action) == t.action) e.checked = flagOf(s_.config, t.key);
        }
        return e;
    };
    // There is no Fn key on most PC keyboards: the header names the key the user set up.
    MenuEntry header =
        item(std::string(APP_NAME) + " \xE2\x80\x94 hold " + dictationKeyLabel(s_.config.hotkey()) + " to dictate", "");
    header.enabled = false;
    // An item whose service this build does not carry is shown disabled rather than doing nothing;
    // the rewrite's shortcut is named only once something answers it.
    const bool hasSTE = validate("menuSTE");
    MenuEntry ste = item("Rewrite in STE (Field or Last Transcript)", "menuSTE", hasSTE ? "Alt+S" : "");
    ste.enabled = hasSTE;
    MenuEntry updates = item("Check for Updates\xE2\x80\xA6", "menuCheckForUpdates");
    updates.enabled = validate("menuCheckForUpdates");
    return {
        header,
        separator,
        item("Open Main Window", "menuSettings", "Ctrl+,"),
        separator,
        item(toggleTitle(dictation_.state()), kToggleAction),
        item("Show Last Transcript", "menuLastTranscript"),
        ste,
        item("Retry Failed Dictation", "retryFailedClip"),
        check("Clean Up Speech (fillers, stutters)", "menuToggleCleanup"),
        check("Polish before pasting (optional)", "menuTogglePolish"),
        check("Learn My Corrections", "menuToggleAutoLearn"),
        check("Continue My Draft (Polish reads the field)", "menuToggleDraftContext"),
        separator,
        item("Word Replacements\xE2\x80\xA6", "menuDictionary"),
        item("Setup Help", "menuHelp"),
        updates,
        separator,
        item("Quit Murmurly", "terminate", "Ctrl+Q"),
    };
}

void StatusMenuController::install(platform::StatusMenu::ActionHandler onAction, platform::StatusMenu::Validator validate) {
    onAction_ = std::move(onAction);
    validate_ = std::move(validate);
    const auto items = entries();
    header_ = items.front().title;
    s_.menu.build(items, onAction_, validate_);
}

bool StatusMenuController::validate(const std::string& action) const {
    if (action == "retryFailedClip") return dictation_.canRetry();
    if (action == "menuSTE") return s_.commands && s_.commands->hasSTERewrite();
    if (action == "menuCheckForUpdates") return s_.commands && s_.commands->hasUpdateCheck();
    return true;
}

void StatusMenuController::perform(const std::string& action) {
    if (action == "menuSettings") s_.shell.openSettings("general");
    else if (action == kToggleAction) dictation_.menuToggle();
    else if (action == "menuLastTranscript") dictation_.menuLastTranscript();
    else if (action == "menuSTE") {
        if (validate(action)) s_.commands->steRewrite();
    } else if (action == "retryFailedClip") dictation_.retryFailedClip();
    else if (action == "menuDictionary") s_.shell.openSettings("dictionary");
    else if (action == "menuHelp") help();
    else if (action == "menuCheckForUpdates") {
        if (validate(action)) s_.commands->checkForUpdates();
    } else if (action == "terminate") {
        s_.shell.quit();
    } else toggleFlag(action);
}

void StatusMenuController::settingsChanged() {
    const auto items = entries();
    if (items.front().title != header_ && onAction_) {
        header_ = items.front().title;
        s_.menu.build(items, onAction_, validate_);
    }
    for (const Toggle& t : kToggles) s_.menu.setChecked(t.action, flagOf(s_.config, t.key));
}

void StatusMenuController::showState(AppState state) {
    s_.menu.setIcon(state == AppState::idle        ? platform::StatusIcon::idle
                    : state == AppState::recording ? platform::StatusIcon::recording
                                                   : platform::StatusIcon::transcribing);
    s_.menu.setTitle(kToggleAction, toggleTitle(state));
}

void StatusMenuController::toggleFlag(const std::string& action) {
    for (const Toggle& t : kToggles) {
        if (action != t.action) continue;
        const bool on = !flagOf(s_.config, t.key);
        s_.config.setFlag(t.key, on);
        s_.menu.setChecked(action, on);
        s_.presenter.showHUD(on ? t.onText : t.offText, t.seconds);
        log(std::string(t.logPrefix) + (on ? "true" : "false"));
        if (!on && action == "menuToggleAutoLearn" && s_.learning) s_.learning->forget();
        return;
    }
}

void StatusMenuController::help() {
    s_.shell.activate();
    platform::Alert alert;
    alert.title = std::string(APP_NAME) + " Setup";
    const std::string key = s_.config.hotkey();
    alert.message =
        "1. Dictation key: hold " + key +
        " (the HOTKEY setting; a key that is not part of your shortcuts, such as Control_R, Pause or "
        "Scroll_Lock, works best).\n2. Accessibility: turn on assistive technologies (AT-SPI) in your desktop's accessibility "
        "settings, so that " + APP_NAME + " can read and type into the focused field.\n"
        "3. Microphone: pick your microphone in the sound settings; " + APP_NAME +
        " records from the default input.\n\n"
        "Hold the dictation key to dictate and release it to transcribe and paste. Tap it for hands-free "
        "dictation and tap again to finish. While listening, \xE2\x9C\x93 on the pill finishes and "
        "\xE2\x9C\x97 throws the recording away. Click the pill for the last transcript with Copy and "
        "Polish" + std::string(validate("menuSTE") ? "; Alt+S rewrites in STE" : "") +
        "; Ctrl+Z undoes a paste. Everything else is in Settings (Ctrl+,).";
    alert.buttons = {"Open Settings", "Open Accessibility", "Close"};
    const int choice = s_.desktop.alerts().runModal(alert);
    if (choice == 0) s_.shell.openSettings("general");
    else if (choice == 1 && !s_.desktop.openAccessibilitySettings()) log("Help: no accessibility settings program found");
}

}  // namespace murmurly
