#include "app/DictationContext.h"

#include "base/Unicode.h"

namespace murmurly {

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
