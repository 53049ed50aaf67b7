#pragma once
// The dictation key through the desktop portal's global shortcuts (org.freedesktop.portal.
// GlobalShortcuts), as KDE Plasma offers them. The session is made with a fixed token: KDE names
// the shortcut group after it, so a key the user binds in System Settings is the same key at the
// next start. The shortcut goes with the session request itself (KDE 5.27 answers a later bind
// request only by opening System Settings). `Activated` comes again and again while the key is
// held: the first is the press, `Deactivated` the release.
// A portal that is missing or refuses is told in the log and on the HUD, with what to do instead
// (a shortcut to "murmurly toggle"); the app runs on without the key.

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <string>

#include "base/Log.h"
#include "platform/KeyMonitor.h"

class QDBusMessage;
class QDBusObjectPath;

namespace murmurly::platform {

class PortalKeyMonitor : public QObject, public KeyMonitor {
    Q_OBJECT
public:
    static constexpr const char* kSessionToken = "murmurly";
    static constexpr const char* kShortcutId = "dictation";
    // When the user's key is a modifier, which KDE cannot take alone.
    static constexpr const char* kFallbackTrigger = "Pause";

    PortalKeyMonitor(LogFn log, std::function<void(const std::string&)> tellUser);
    ~PortalKeyMonitor() override;

    // Whether the session bus has a desktop portal, running or to be started (main thread).
    static bool portalOnBus();

    bool start(Handler handler) override;
    void stop() override;
    bool isDictationKeyDown() override { return down_; }
    std::string dictationKeyName() const override { return keyName_; }
    // The trigger proposed to the desktop when the session is made (an X keysym name).
    void setKeyName(const std::string& keyName) override;

    // The portal's trigger for an X keysym name ("Pause", "F9"); the fallback for a modifier.
    static std::string preferredTrigger(const std::string& keysymName);

private slots:
    void response(uint code, const QVariantMap& results);
    void activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void deactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void shortcutsChanged(const QDBusMessage& message);

private:
    void fail(const std::string& logLine, const std::string& hud);
    void learnTrigger(const QVariant& shortcuts);
    void edge(bool down);

    LogFn log_;
    std::function<void(const std::string&)> tellUser_;
    Handler handler_;
    std::string trigger_ = kFallbackTrigger;
    std::string keyName_ = "your Murmurly shortcut";
    QString requestPath_;
    QString sessionPath_;
    bool down_ = false;
    bool running_ = false;
};

}  // namespace murmurly::platform
