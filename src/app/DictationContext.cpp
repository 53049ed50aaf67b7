#include "app/DictationContext.h"

#include "base/Unicode.h"
#include "delivery/AXLiveTextEditor.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace murmurly {

namespace {

std::optional<std::string> readString(platform::Accessibility& ax, const platform::AXElement& element,
                                      const char* attribute) {
    auto value = ax.copyAttributeValue(element, attribute);
    if (!value) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

}  // namespace

std::optional<DictationContext> DictationContext::current(platform::Workspace& workspace, platform::Accessibility& ax,
                                                          bool draftContext) {
    auto front = workspace.frontmostApplication();
    if (!front || front->isThisApplication) return std::nullopt;
    DictationContext context{front->name.empty() ? std::string(unnamedApp) : front->name, "", std::nullopt};
    if (!ax.isProcessTrusted()) return context;

    // The element delivery would paste into, so that the context describes that field and not,
    // say, the container that holds the desktop's focus. The lookup leaves each element it visits
    // with delivery's short time-out: a hung application costs a fraction of a second here.
    const platform::AXElement element = AXLiveTextEditor::focusedElement(ax, front->pid);
    if (!element) return context;
    context.role = effectiveRole(readString(ax, element, platform::kAXRole).value_or(""),
                                 readString(ax, element, platform::kAXSubrole).value_or(""));
    if (!draftContext || context.isSecure()) return context;

    const auto value = readString(ax, element, platform::kAXValue);
    if (!value || value->empty()) return context;
    std::optional<long long> caret;
    if (auto range = ax.copyAttributeValue(element, platform::kAXSelectedTextRange)) {
        if (auto* r = std::get_if<platform::AXRange>(&*range)) caret = static_cast<long long>(r->location);
    }
    context.draft = draftBeforeCaret(value, caret);
    return context;
}

bool DictationContext::isSingleLine() const {
    return role == "AXTextField" || role == "AXSearchField" || role == "AXComboBox";
}

std::string DictationContext::line() const {
    if (role.empty()) return app;
    std::string phrase;
    if (role == "AXTextArea") phrase = "a multi-line text area";
    else if (role == "AXTextField") phrase = "a single-line text field";
    else if (role == "AXSearchField") phrase = "a search field";
    else if (role == "AXComboBox") phrase = "a combo box";
    else if (role == "AXSecureTextField") phrase = "a password field";
    else phrase = role + " field";
    return app + " \xE2\x80\x94 " + phrase;
}

std::string DictationContext::effectiveRole(const std::string& role, const std::string& subrole) {
    if (subrole == "AXSearchField" || subrole == "AXSecureTextField") return subrole;
    return role;
}

std::optional<std::string> DictationContext::draftBeforeCaret(const std::optional<std::string>& value,
                                                              std::optional<long long> caretLocation) {
    if (!value || value->empty()) return std::nullopt;
    const std::size_t length = unicode::utf16Length(*value);
    std::string cut;
    if (caretLocation && *caretLocation >= 0 && static_cast<std::size_t>(*caretLocation) <= length) {
        cut = unicode::substrUtf16(*value, 0, static_cast<std::size_t>(*caretLocation));
    } else {
        // Without a caret only a short field is safe to take whole: a long one could put pages
        // of unrelated text into the prompt.
        if (length > draftCap) return std::nullopt;
        cut = *value;
    }
    std::string kept = unicode::suffixCharacters(cut, draftCap);
    if (unicode::trimWhitespaceAndNewlines(kept).empty()) return std::nullopt;
    return kept;
}

}  // namespace murmurly
