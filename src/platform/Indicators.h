#pragma once
// The dictation's visible indicators: the floating pill, the HUD message, the transcript popup and
// the status (tray) icon with its menu. The controller drives them; they draw and report clicks.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmurly::platform {

enum class PillState { idle, recording, transcribing, success, attention, learned };

class PillDisplay {
public:
    virtual ~PillDisplay() = default;
    virtual void setState(PillState state) = 0;
    virtual PillState state() const = 0;
    virtual void setLevel(double level) = 0;  // 0...1, the smoothed microphone level target
    virtual void setPolishing(bool polishing) = 0;
    // Moves the pill onto the screen under the mouse pointer (and the popup with it).
    virtual void reposition() = 0;
};

class HudDisplay {
public:
    virtual ~HudDisplay() = default;
    // A one-line message; hides itself after `autohide` seconds when given.
    virtual void show(const std::string& text, std::optional<double> autohide) = 0;
    virtual void showLive(const std::string& text) = 0;
    virtual void hide() = 0;
};

class TranscriptPopupDisplay {
public:
    enum class Busy { none, polish, ste };
    virtual ~TranscriptPopupDisplay() = default;
    // Shows the text above the pill.
    virtual void show(const std::string& text) = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    virtual void setBusy(Busy busy) = 0;
    // The shortcut shown with the STE button while it is registered ("Alt+S"); empty for none.
    virtual void setSTEShortcut(const std::string& shortcut) { (void)shortcut; }
};

enum class StatusIcon { idle, recording, transcribing };

// One entry of the status menu. `action` names the controller's handler; an empty title is a
// separator.
struct MenuEntry {
    std::string title;
    std::string action;    // "" for the disabled header and separators
    std::string shortcut;  // shown beside the title ("Ctrl+,")
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
};

class StatusMenu {
public:
    using ActionHandler = std::function<void(const std::string& action)>;
    using Validator = std::function<bool(const std::string& action)>;
    virtual ~StatusMenu() = default;
    // Installs the menu; `validate` is asked for each item's enabled state before the menu opens.
    virtual void build(const std::vector<MenuEntry>& entries, ActionHandler onAction,
                       Validator validate) = 0;
    virtual void setIcon(StatusIcon icon) = 0;
    virtual void setTitle(const std::string& action, const std::string& title) = 0;
    virtual void setChecked(const std::string& action, bool checked) = 0;
    // Advances the icon's animation by one frame (called at 24 fps while animating).
    virtual void animate(double phase) = 0;
    virtual bool available() const = 0;
};

}  // namespace murmurly::platform
