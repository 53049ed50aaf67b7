#pragma once
// The workspace on sway: the focused window (its process and app id) from sway's tree, since a
// Wayland client cannot ask who is in front; links and files open through Qt as on X11.

#include <optional>
#include <string>

#include "platform/Workspace.h"

namespace murmurly::platform {

class SwayWorkspace : public Workspace {
public:
    explicit SwayWorkspace(std::string socketPath) : socketPath_(std::move(socketPath)) {}
    std::optional<RunningApplication> frontmostApplication() override;
    bool openURL(const std::string& url) override;
    bool openFile(const std::string& path) override;

private:
    std::string socketPath_;
};

}  // namespace murmurly::platform
