#include "delivery/DictationFocus.h"

#include "delivery/AXLiveTextEditor.h"

namespace murmurly {

std::optional<DictationFocus> DictationFocus::current(platform::Accessibility& ax, platform::Workspace& workspace) {
    if (!ax.isProcessTrusted()) return std::nullopt;
    auto front = workspace.frontmostApplication();
    if (!front || front->isThisApplication) return std::nullopt;
    platform::AXElement element = AXLiveTextEditor::focusedElement(ax, front->pid);
    if (!element) return std::nullopt;
    auto readString = [&](const char* attribute) -> std::optional<std::string> {
        auto value = ax.copyAttributeValue(element, attribute);
        if (!value) return std::nullopt;
        if (auto* s = std::get_if<std::string>(&*value)) return *s;
        return std::nullopt;
    };
    const auto role = readString(platform::kAXRole);
    if (role != std::string(platform::kAXTextFieldRole) && role != std::string(platform::kAXTextAreaRole) &&
        role != std::string(platform::kAXComboBoxRole))
        return std::nullopt;
    const auto subrole = readString(platform::kAXSubrole);
    if (subrole && subrole->find("Secure") != std::string::npos) return std::nullopt;
    DictationFocus focus{front->pid, element, std::nullopt};
    if (!front->appId.empty()) focus.bundleID = front->appId;
    return focus;
}

}  // namespace murmurly
