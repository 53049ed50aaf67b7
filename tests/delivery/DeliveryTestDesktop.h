#pragma once
// The fake desktop the delivery tests run on: one other application (pid 42) whose focused text
// field edits itself as posted keys arrive, as a real host would.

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
    AXEditingServices services() { return {ax, workspace, poster, monitor}; }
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

    platform::FakeAccessibility ax;
    platform::FakeWorkspace workspace;
    platform::FakeKeystrokePoster poster;
    platform::FakeInputMonitor monitor;
    platform::FakeClipboard clipboard;
    bool hostEdits = true;
};

inline platform::InputEvent keyDown(std::uint16_t code, std::string chars = {}, std::uint64_t flags = 0) {
    return {platform::InputEventType::keyDown, code, flags, std::move(chars), 0};
}

}  // namespace murmurly::test
