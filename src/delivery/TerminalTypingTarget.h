#pragma once
// Keystroke synthesis shared by every way the system types into another application (paste,
// accessibility editing, terminal typing), and the classification of the user's own key and
// mouse events against the system's synthetic ones.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Completion.h"
#include "delivery/AXLiveTextEditor.h"
#include "delivery/TypingPlan.h"
#include "platform/Accessibility.h"
#include "platform/KeyEvents.h"

namespace murmurly {

// Where terminal typing goes: a field whose text cannot be read back, typed into with keystrokes
// and corrected with Backspace while the same application, field and window keep the focus and
// the user leaves keyboard and mouse alone.
class TerminalTextSink {
public:
    virtual ~TerminalTextSink() = default;
    // Called when the user types or moves the caret in the target (not for other input).
    virtual void setOnUserEdit(std::function<void()> callback) = 0;
    virtual std::optional<std::string> relinquishReason() const = 0;
    virtual bool isCurrent() = 0;
    // `removing` Backspaces, then `text`; `done` gets whether every key went out (at once, or
    // later when the text needs more keys than the keyboard has spare).
    virtual void replaceSuffix(int removing, const std::string& text, Completion<bool> done) = 0;
    virtual void stopMonitoring() = 0;
};

class TerminalTypingTarget : public TerminalTextSink {
public:
    using Pairs = std::vector<platform::KeyEventPair>;

    // Every event the system posts carries this value; monitors ignore events that carry it.
    static constexpr std::int64_t marker = platform::kSyntheticEventMarker;

    // One key-down/key-up pair per Character of `text`, each typing that Character. Refused when
    // the text holds control characters (other than "\n" when `allowNewlines`; with
    // `allowNewlines` false, whatever safeText would change) or no event source can be made.
    static std::optional<Pairs> textEvents(platform::KeystrokePoster& poster, std::string_view text,
                                           bool allowNewlines);
    // `count` Backspace pairs; refused for a negative count.
    static std::optional<Pairs> deleteEvents(platform::KeystrokePoster& poster, int count);

    // Plain typing or deletion by the user.
    static bool isManualTextEdit(const platform::InputEvent& event);
    // A key that moves the caret without leaving the field.
    static bool continuesAtCaret(const platform::InputEvent& event, bool terminal);
    // A short name of the event for the log ("click", "shortcut", "key 0", ...).
    static std::string describe(const platform::InputEvent& event);

    // Terminals by their X11 class (WM_CLASS, lower case) and by their name; a terminal pane in a
    // web page by its DOM class or description.
    static const std::vector<std::string_view>& terminalClasses();
    static const std::vector<std::string_view>& appNames();
    // "xterm-field", "bundle" (the class), "name", or none for an application that is no terminal.
    static std::optional<std::string> terminalReason(const std::vector<std::string>& classList,
                                                     const std::optional<std::string>& description,
                                                     const std::optional<std::string>& bundleID,
                                                     const std::string& appName);

    // Left, right and other mouse-down, key-down and scrolling.
    static constexpr std::uint64_t monitoredEvents =
        platform::eventMaskBit(platform::InputEventType::leftMouseDown) |
        platform::eventMaskBit(platform::InputEventType::rightMouseDown) |
        platform::eventMaskBit(platform::InputEventType::otherMouseDown) |
        platform::eventMaskBit(platform::InputEventType::keyDown) |
        platform::eventMaskBit(platform::InputEventType::scrollWheel);

    // A target on the focused field of the frontmost application: a recognised terminal, or with
    // `allowUnreadableEditor` any text field. On X11 a terminal often has no accessible field at
    // all (xterm, urxvt, st): a terminal recognised by its class is then bound to its process and
    // window focus alone.
    static std::unique_ptr<TerminalTypingTarget> create(const AXEditingServices& services, bool allowUnreadableEditor);

    ~TerminalTypingTarget() override;
    TerminalTypingTarget(const TerminalTypingTarget&) = delete;
    TerminalTypingTarget& operator=(const TerminalTypingTarget&) = delete;

    void setOnUserEdit(std::function<void()> callback) override { onUserEdit_ = std::move(callback); }
    std::optional<std::string> relinquishReason() const override;
    bool isCurrent() override;
    void replaceSuffix(int removing, const std::string& text, Completion<bool> done) override;
    void stopMonitoring() override { monitor_.reset(); }

    const std::string& via() const { return via_; }
    int pid() const { return pid_; }

private:
    TerminalTypingTarget(const AXEditingServices& services, int pid);
    void handleInput(const platform::InputEvent& event);
    bool pidIsFrontmost();

    AXEditingServices services_;
    int pid_;
    platform::AXElement root_;
    platform::AXElement focused_;  // may be empty: a terminal without an accessible field
    platform::AXElement window_;
    std::unique_ptr<platform::InputMonitorHandle> monitor_;
    bool userIntervened_ = false;
    std::optional<std::string> intervention_;
    std::function<void()> onUserEdit_;
    std::string via_;
    std::unique_ptr<TypingPlan> typing_;
};

}  // namespace murmurly
