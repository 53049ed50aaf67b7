#pragma once
// The workspace on sway: the focused window (its process and app id) as sway reports it, since a
// Wayland client cannot ask who is in front; links and files open through Qt as on X11.
// The focus is followed on a subscribed IPC connection (sway's "window" and "workspace" events),
// so that a frontmost query is answered from what sway last said, without a round trip that a
// busy or hung sway would stretch to the IPC time-out. The tree is asked for only while no event
// vouches for the focus: before the first one, after the focused window closed or an empty
// workspace took the focus, and while the subscription is down.

#include <QByteArray>
#include <QJsonObject>

#include <memory>
#include <optional>
#include <string>

#include "platform/Workspace.h"

class QLocalSocket;
class QTimer;

namespace murmurly::platform {

class SwayWorkspace : public Workspace {
public:
    static constexpr int kRetryMs = 2000;

    // Subscribes at once (main thread); a sway that is not there yet is tried again every 2 s.
    explicit SwayWorkspace(std::string socketPath);
    ~SwayWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    bool openURL(const std::string& url) override;
    bool openFile(const std::string& path) override;

    // The focused window as sway last described it (its node: "id", "pid", "app_id", "name",
    // ...); none when no window has the focus or sway does not answer. Main thread.
    std::optional<QJsonObject> focusedWindow();

    // The focused node of a tree, windows and workspaces alike (sway's "get_tree" answer).
    static std::optional<QJsonObject> focusedNode(const QJsonObject& tree);

private:
    void subscribe();
    void readEvents();
    void lost();

    std::string socketPath_;
    std::unique_ptr<QLocalSocket> events_;
    std::unique_ptr<QTimer> retry_;
    QByteArray buffer_;
    bool subscribed_ = false;  // sway confirmed the subscription: events are coming
    bool known_ = false;       // focus_ is what sway last said
    std::optional<QJsonObject> focus_;
};

}  // namespace murmurly::platform
