#pragma once
// The application in front on compositors that do not tell (GNOME): the one whose window the
// accessibility registry shows active, with its process id from the accessibility bus. This
// process's own windows are left out: they are never what a transcript is for.

#include <optional>
#include <string>

#include "platform/Workspace.h"

namespace murmurly::platform {

class AtspiWorkspace : public Workspace {
public:
    AtspiWorkspace();
    std::optional<RunningApplication> frontmostApplication() override;
    bool openURL(const std::string& url) override;
    bool openFile(const std::string& path) override;

private:
    bool initialised_ = false;
};

}  // namespace murmurly::platform
