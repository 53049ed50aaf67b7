#pragma once
// The desktop workspace: which application is in front, and opening links and files with the
// user's default handlers.

#include <optional>
#include <string>

namespace murmurly::platform {

struct RunningApplication {
    int pid = 0;
    std::string name;   // human-readable name ("Firefox")
    std::string appId;  // stands in for a bundle identifier: the WM_CLASS class on X11 ("firefox")
    bool isThisApplication = false;
};

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual bool openURL(const std::string& url) = 0;
    virtual bool openFile(const std::string& path) = 0;
};

}  // namespace murmurly::platform
