#include "app/SecondCopy.h"

#include "settings/Config.h"

namespace murmurly {

std::optional<std::string> schemeURL(const std::vector<std::string>& arguments) {
    for (const auto& a : arguments) {
        if (a.rfind("hushnote:", 0) == 0) return a;
    }
    return std::nullopt;
}

SecondCopyPlan planSecondCopy(const std::vector<std::string>& arguments, const std::string& thisVersion,
                              const std::string& otherVersion) {
    SecondCopyPlan plan;
    for (const auto& a : arguments) {
        if (a == "--background") return plan;
    }
    // The browser hands a sign-in link to whichever copy runs; its version does not matter.
    if (auto url = schemeURL(arguments)) {
        plan.kind = SecondCopyPlan::Kind::handOverURL;
        plan.url = *url;
        return plan;
    }
    const std::string mine = thisVersion.empty() ? "unknown" : thisVersion;
    const std::string theirs = otherVersion.empty() ? "unknown" : otherVersion;
    if (mine != theirs) {
        plan.kind = SecondCopyPlan::Kind::versionAlert;
        plan.alertTitle = std::string(APP_NAME) + " " + theirs + " is still running";
        plan.alertMessage = std::string("Quit the running ") + APP_NAME +
                            " from its menu-bar menu, then reopen this copy to use version " + mine + ".";
        return plan;
    }
    plan.kind = SecondCopyPlan::Kind::showSettings;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--settings") plan.pane = arguments[i + 1];
    }
    return plan;
}

}  // namespace murmurly
