#pragma once
// What the settings window asks of the running app beyond the stores.

#include <string>

namespace murmurly::ui {

class AppActions {
public:
    virtual ~AppActions() = default;
    // The update check of the menu's "Check for Updates…".
    virtual void checkForUpdates() = 0;
    virtual bool hasUpdateCheck() const = 0;
    // The microphone as the General pane shows it ("Granted.", ...).
    virtual std::string microphoneStatus() = 0;
};

}  // namespace murmurly::ui
