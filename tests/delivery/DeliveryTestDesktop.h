#pragma once
// The fake desktop the delivery tests run on: one other application (pid 42) whose focused text
// field edits itself as posted keys arrive, as a real host would.

#include <memory>
#include <optional>

#include "base/FakeExecutor.h"
#include "delivery/AXLiveTextEditor.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeDesktop.h"

namespace murmurly::test {

inline constexpr int kHostPid = 42;

struct DeliveryTestDesktop {
    DeliveryTestDesktop() {
        workspace.frontmost = platform::RunningApplication{kHostPid, "Host", "host", false};
        poster.onPost = [this](const platform::KeyboardEvent& e) {
            if (hostEdits) ax.applyKey(e, clipboard.string().value_or(""));
        };
    }
    AXEditingServices services() { return {ax, workspace, poster, monitor, executor.main()}; }
    // A focused text field of the host.
    std::shared_ptr<platform::FakeElement> field(const std::string& text, platform::AXRange selection,
                                                 const std::string& role = platform::kAXTextFieldRole,
                                                 const std::shared_ptr<platform::FakeElement>& parent = nullptr) {
        auto f = ax.makeTextField(kHostPid, role, text, selection, parent);
        ax.focus(f);
        return f;
    }
    static std::string value(const std::shared_ptr<platform::FakeElement>& e) {
        return std::get<std::string>(e->attributes.at(platform::kAXValue));
    }
    static platform::AXRange selection(const std::shared_ptr<platform::FakeElement>& e) {
        return std::get<platform::AXRange>(e->attributes.at(platform::kAXSelectedTextRange));
    }

    FakeExecutor executor;
    platform::FakeAccessibility ax;
    platform::FakeWorkspace workspace;
    platform::FakeKeystrokePoster poster;
    platform::FakeInputMonitor monitor;
    platform::FakeClipboard clipboard;
    bool hostEdits = true;
};

// What an edit's completion reported, safe to fill after the caller's scope has gone.
template <class T>
struct Reported {
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    Completion<T> completion() const {
        return [v = value](T result) { *v = result; };
    }
    const std::optional<T>& get() const { return *value; }
};

// The result of a replace() that finished at once; nullopt while its keys are still going out.
inline std::optional<LiveTextWriteResult> replaced(LiveTextEditor& editor, TextRange range, const std::string& text,
                                                   const LiveTextSnapshot& in) {
    Reported<LiveTextWriteResult> result;
    editor.replace(range, text, in, std::nullopt, result.completion());
    return result.get();
}

inline std::optional<bool> repaired(LiveTextEditor& editor, const std::string& owned, const std::string& with) {
    Reported<bool> result;
    editor.repairTail(owned, with, result.completion());
    return result.get();
}

inline platform::InputEvent keyDown(std::uint16_t code, std::string chars = {}, std::uint64_t flags = 0) {
    return {platform::InputEventType::keyDown, code, flags, std::move(chars), 0};
}

}  // namespace murmurly::test
