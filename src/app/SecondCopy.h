#pragma once
// What a second copy of the app does when one already runs in the session: it never runs beside
// the first. A login-time start leaves quietly; a link goes to the running copy; a copy of
// another version explains itself; otherwise the running copy shows its settings.

#include <optional>
#include <string>
#include <vector>

namespace murmurly {

struct SecondCopyPlan {
    enum class Kind { exitSilently, handOverURL, versionAlert, showSettings };
    Kind kind = Kind::exitSilently;
    std::string url;           // handOverURL
    std::string alertTitle;    // versionAlert
    std::string alertMessage;  // versionAlert
    std::string pane;          // showSettings: the pane after "--settings", empty for the default
};

// `arguments` without the program name; versions read "unknown" when missing.
SecondCopyPlan planSecondCopy(const std::vector<std::string>& arguments, const std::string& thisVersion,
                              const std::string& otherVersion);

// The first argument that is a link of the app's own scheme ("hushnote:..."), if any.
std::optional<std::string> schemeURL(const std::vector<std::string>& arguments);

}  // namespace murmurly
