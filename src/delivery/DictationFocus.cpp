#include "delivery/DictationFocus.h"

#include "delivery/AXLiveTextEditor.h"
#include "delivery/TerminalTypingTarget.h"

namespace murmurly {

std::optional<DictationFocus> DictationFocus::current(platform::Accessibility& ax, platform::Workspace& workspace) {
    if (!ax.isProcessTrusted()) return std::nullopt;
    auto front = workspace.frontmostApplication();
    if (!front || front->isThisApplication) return std::nullopt;
    const std::optional<std::string> bundleID =
        front->appId.empty() ? std::nullopt : std::optional<std::string>(front->appId);
    // Many X11 terminals (xterm, urxvt, st) publish no accessible field at all: the terminal
    // window is the field, named by its process.
    const bool terminal = TerminalTypingTarget::terminalReason({}, std::nullopt, bundleID, front->name).has_value();
    platform::AXElement element = AXLiveTextEditor::focusedElement(ax, front->pid);
    if (!element) {
        if (terminal) return DictationFocus{front->pid, {}, bundleID};
        return std::nullopt;
    }
    auto readString = [&](const char* attribute) -> std::optional<std::string> {
        auto value = ax.copyAttributeValue(element, attribute);
        if (!value) return std::nullopt;
        if (auto* s = std::get_if<std::string>(&*value)) return *s;
        return std::nullopt;
    };
    const auto role = readString(platform::kAXRole);
    if (role != std::string(platform::kAXTextFieldRole) && role != std::string(platform::kAXTextAreaRole) &&
        role != std::string(platform::kAXComboBoxRole))
        return terminal ? std::optional<DictationFocus>(DictationFocus{front->pid, {}, bundleID}) : std::nullopt;
    const auto subrole = readString(platform::kAXSubrole);
    if (subrole && subrole->find("Secure") != std::string::npos) return std::nullopt;
    return DictationFocus{front->pid, element, bundleID};
}

}  // namespace murmurly
