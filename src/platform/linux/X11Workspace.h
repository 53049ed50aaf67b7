#pragma once
// The workspace on X11: the active window's application (through _NET_ACTIVE_WINDOW when a window
// manager keeps it, else the input focus walked up to its client window; the process id through
// the X-Resource extension; name and app id from WM_CLASS), and links and files opened with the
// desktop's default handlers.

#include "platform/Workspace.h"

typedef struct _XDisplay Display;

namespace murmurly::platform {

class X11Workspace : public Workspace {
public:
    X11Workspace();
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() override;
    bool openURL(const std::string& url) override;
    bool openFile(const std::string& path) override;

    // The client window (the one with WM_STATE) that holds the focus; 0 when none.
    unsigned long activeWindow();

private:
    Display* display();
    Display* display_ = nullptr;
};

}  // namespace murmurly::platform
