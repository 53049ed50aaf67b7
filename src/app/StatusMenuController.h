#pragma once
// The status (tray) menu: its items, the toggles of four settings, the help alert, the status
// icon and the dictation item's title. What the items do to a dictation is the controller's: it
// answers through DictationCommands.

#include <string>
#include <vector>

#include "app/AppShell.h"
#include "app/AppState.h"
#include "app/CorrectionLearning.h"
#include "app/DictationPresenter.h"
#include "app/MenuCommands.h"
#include "platform/Alerts.h"
#include "platform/Desktop.h"
#include "platform/Indicators.h"
#include "settings/Config.h"

namespace murmurly {

class DictationCommands {
public:
    virtual ~DictationCommands() = default;
    virtual AppState state() const = 0;
    // "Start Dictation" / "Stop & Transcribe".
    virtual void menuToggle() = 0;
    virtual void menuLastTranscript() = 0;
    virtual void retryFailedClip() = 0;
    // A failed clip is held and nothing else runs.
    virtual bool canRetry() const = 0;
};

class StatusMenuController {
public:
    static constexpr const char* kToggleAction = "menuToggle";

    struct Services {
        platform::StatusMenu& menu;
        Config& config;
        DictationPresenter& presenter;
        AppShell& shell;
        platform::Desktop& desktop;
        MenuCommands* commands = nullptr;       // none: STE and updates are not in this build
        CorrectionLearning* learning = nullptr;  // none: nothing to forget when learning is turned off
    };

    StatusMenuController(Services services, DictationCommands& dictation)
        : s_(services), dictation_(dictation) {}

    std::vector<platform::MenuEntry> entries() const;
    // Installs the menu; the handlers (the controller's, held weakly) call perform and validate.
    void install(platform::StatusMenu::ActionHandler onAction, platform::StatusMenu::Validator validate);
    bool validate(const std::string& action) const;
    void perform(const std::string& action);
    // The header names the dictation key, which the user may have changed; the toggles follow
    // their settings.
    void settingsChanged();
    // The status icon and the dictation item's title for this state.
    void showState(AppState state);
    void help();

    static const char* toggleTitle(AppState state);

private:
    void toggleFlag(const std::string& action);
    void log(const std::string& line) const { s_.config.log(line); }

    Services s_;
    DictationCommands& dictation_;
    std::string header_;
    platform::StatusMenu::ActionHandler onAction_;
    platform::StatusMenu::Validator validate_;
};

}  // namespace murmurly
