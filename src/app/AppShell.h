#pragma once
// The application around the controller: its windows and its lifetime.

#include <string>

namespace murmurly {

class AppShell {
public:
    virtual ~AppShell() = default;
    // The settings on a pane ("general", "account", "dictionary"...).
    virtual void openSettings(const std::string& pane) = 0;
    // Brings the application to the front (for a dialog).
    virtual void activate() = 0;
    virtual void quit() = 0;
};

}  // namespace murmurly
