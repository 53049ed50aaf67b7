#pragma once
// The field the user dictates into, taken when a recording stops: read by the pipeline and Polish.

#include <cstddef>
#include <optional>
#include <string>

namespace murmurly {

namespace platform {
class Accessibility;
class Workspace;
}  // namespace platform

struct DictationContext {
    std::string app;                   // the frontmost application's name
    std::string role;                  // accessibility role ("AXTextArea"), empty when unknown
    std::optional<std::string> draft;  // text before the caret, at most draftCap characters

    static constexpr std::size_t draftCap = 500;

    bool operator==(const DictationContext&) const = default;

    bool isSecure() const { return role == "AXSecureTextField"; }
    bool isSingleLine() const;
    // "Firefox — a multi-line text area": for logs and Polish prompts.
    std::string line() const;

    // The draft from a field's text value and caret (UTF-16 location), or none.
    static std::optional<std::string> draftBeforeCaret(const std::optional<std::string>& value,
                                                       std::optional<long long> caretLocation);
    // The role to record: the subrole when it is one of the telling ones, else the role.
    static std::string effectiveRole(const std::string& role, const std::string& subrole);
    // The frontmost application and the field of it that a paste would reach; none when no
    // application is in front or this program is. Without accessibility trust only the
    // application is known; the draft is read only when `draftContext` is on and never from a
    // password field.
    static std::optional<DictationContext> current(platform::Workspace& workspace, platform::Accessibility& ax,
                                                   bool draftContext);
    // The name of an application without one.
    static constexpr const char* unnamedApp = "an unnamed app";
};

}  // namespace murmurly
