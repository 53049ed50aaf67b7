#pragma once
// The focused text field of another application, read through accessibility and edited with
// synthetic keystrokes (never by setting its value), so the host performs an ordinary edit with
// its own undo. Any click or non-editing key of the user ends automatic editing for good.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Executor.h"
#include "delivery/LiveTextEditor.h"
#include "delivery/TypingPlan.h"
#include "platform/Accessibility.h"
#include "platform/KeyEvents.h"
#include "platform/Workspace.h"

namespace murmurly {

// The desktop services an editor works with.
struct AXEditingServices {
    platform::Accessibility& accessibility;
    platform::Workspace& workspace;
    platform::KeystrokePoster& poster;
    platform::GlobalInputMonitor& inputMonitor;
    Queue& mainQueue;  // the waits of long edits
};

class AXLiveTextEditor : public LiveTextEditor {
public:
    // Every accessibility call waits at most this long for a hung host.
    static constexpr double messagingTimeout = 0.2;
    // Longer fields are not read at all.
    static constexpr std::size_t maxTextLength = 1'000'000;
    // How far up the tree a web area makes the field one that normalises trailing line breaks.
    static constexpr int webAreaSearchDepth = 20;
    static constexpr int focusDescentLimit = 4;
    // Left, right and other mouse-down, and key-down.
    static constexpr std::uint64_t monitoredEvents =
        platform::eventMaskBit(platform::InputEventType::leftMouseDown) |
        platform::eventMaskBit(platform::InputEventType::rightMouseDown) |
        platform::eventMaskBit(platform::InputEventType::otherMouseDown) |
        platform::eventMaskBit(platform::InputEventType::keyDown);

    // An editor on the current focus; nullptr when the focus is not an editable, readable,
    // non-secure field of another application.
    static std::unique_ptr<AXLiveTextEditor> create(const AXEditingServices& services);

    // The focused element of a process, preferring an editable one found by descending the focus.
    static platform::AXElement focusedElement(platform::Accessibility& ax, int pid);
    // The focused field's text up to a collapsed caret.
    static std::optional<std::string> textBeforeCaret(platform::Accessibility& ax, int pid);
    // Every no-break space made a plain space (UTF-16 offsets are unchanged).
    static std::string plainSpaces(std::string_view text);

    ~AXLiveTextEditor() override;
    AXLiveTextEditor(const AXLiveTextEditor&) = delete;
    AXLiveTextEditor& operator=(const AXLiveTextEditor&) = delete;

    void setOnUserEdit(std::function<void()> callback) override { onUserEdit_ = std::move(callback); }
    bool hasOnUserEdit() const override { return static_cast<bool>(onUserEdit_); }
    bool normalizesTrailingLineBreak() const override { return normalizesTrailingLineBreak_; }
    std::optional<std::string> relinquishReason() const override;
    bool targetIsCurrent() override;
    std::optional<LiveTextSnapshot> snapshot() override;
    // An edit still typing when another is asked for refuses the new one (rejected, false).
    void replace(TextRange range, const std::string& text, const LiveTextSnapshot& in,
                 std::optional<TextRange> selectionAfter, Completion<LiveTextWriteResult> done) override;
    void repairTail(const std::string& owned, const std::string& with, Completion<bool> done) override;

    int pid() const { return pid_; }
    const platform::AXElement& element() const { return element_; }
    bool userIntervened() const { return userIntervened_; }
    // An edit's keys are still going out.
    bool typing() const { return typing_ && !typing_->finished(); }
    const std::optional<std::string>& intervention() const { return intervention_; }

private:
    AXLiveTextEditor(const AXEditingServices& services, int pid, platform::AXElement element);
    void handleInput(const platform::InputEvent& event);
    bool pidIsFrontmost();
    void type(std::vector<platform::KeyEventPair> pairs, TypingPlan::Checks checks, Completion<TypingPlan::Result> done);

    AXEditingServices services_;
    int pid_;
    platform::AXElement element_;
    std::unique_ptr<platform::InputMonitorHandle> monitor_;
    bool userIntervened_ = false;
    std::optional<std::string> intervention_;
    bool normalizesTrailingLineBreak_ = false;
    std::function<void()> onUserEdit_;
    std::unique_ptr<TypingPlan> typing_;
};

}  // namespace murmurly
