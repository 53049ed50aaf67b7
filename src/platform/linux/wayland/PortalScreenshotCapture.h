#pragma once
// The screenshot for Polish on GNOME: the whole screen from the desktop portal
// (org.freedesktop.portal.Screenshot, not interactive). GNOME shows a Wayland program no other
// program's window and no window's place on the screen, so the picture is the screen as the user
// sees it, the window in front on top. The portal asks the user once whether Murmurly may take
// screenshots and keeps the answer; while that question is open no second one is asked. The file
// the portal writes into the user's Pictures folder is read and removed at once, a late one too.
// The question can be asked ahead, at launch, by a screenshot nobody waits for.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <map>
#include <memory>
#include <mutex>

#include "base/Log.h"
#include "platform/WindowCapture.h"

class QDBusMessage;

namespace murmurly::platform {

class Workspace;

class PortalScreenshotCapture : public QObject, public WindowCapture {
    Q_OBJECT
public:
    // The pipeline gives the picture 1.5 s; an answer later than this only has its file removed.
    static constexpr int kTimeoutMs = 1500;
    // A question left open this long, or a portal that went away without answering, no longer
    // holds back the next screenshot.
    static constexpr int kQuestionMs = 120000;

    // Main thread: the portal's answers arrive on it.
    PortalScreenshotCapture(Workspace& workspace, LogFn log);
    ~PortalScreenshotCapture() override;

    std::optional<std::string> unavailableReason() override;
    std::optional<CaptureTarget> activeWindow() override;
    Result<WindowImage> capture(const CaptureTarget& target, int maxSide, int quality) override;
    // Looks the answer up in the portal's permission store and, when there is none yet and no
    // question is open, takes a screenshot whose file is removed as it comes.
    void askPermission() override;

private slots:
    void onResponse(uint response, const QVariantMap& results, const QDBusMessage& message);

private:
    struct Request;

    void askPortal();

    Workspace& workspace_;
    LogFn log_;
    std::mutex mutex_;
    unsigned next_ = 0;
    // The portal's requests not answered yet, by their object path.
    std::map<QString, std::shared_ptr<Request>> pending_;
};

}  // namespace murmurly::platform
