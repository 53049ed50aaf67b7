#pragma once
// A remote desktop session of GNOME's compositor (org.gnome.Mutter.RemoteDesktop on the session
// bus): keysyms into the focused window and a clipboard of its own, with no prompt. The session
// is opened at the first use, not at launch, and kept for the run; one that ends (mutter closed
// it, or mutter left the bus) is opened again at the next use.
//
// Main thread only: the clipboard's signals arrive on the Qt event loop.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"

class QDBusServiceWatcher;

namespace murmurly::platform {

class MutterRemoteDesktop : public QObject {
    Q_OBJECT
public:
    // How long a new session waits for mutter to name the clipboard's owner (none: no announcement).
    static constexpr int kOwnerWaitMs = 300;

    explicit MutterRemoteDesktop(LogFn log, QDBusConnection bus = QDBusConnection::sessionBus());
    ~MutterRemoteDesktop() override;
    MutterRemoteDesktop(const MutterRemoteDesktop&) = delete;
    MutterRemoteDesktop& operator=(const MutterRemoteDesktop&) = delete;

    // mutter offers remote desktop sessions on this bus.
    bool offered() const;
    // A started session (opened now when there is none); false when mutter refuses or is gone.
    // Opening runs the event loop for up to kOwnerWaitMs, until mutter names the clipboard's
    // owner: a snapshot taken right after needs its types.
    bool ensureSession();
    bool hasSession() const { return !path_.isEmpty(); }
    QString sessionPath() const { return path_; }

    // Presses or releases the key of an XKB keysym; mutter adds the level's modifiers itself.
    bool notifyKeysym(std::uint32_t keysym, bool down);

    // The clipboard of the session, enabled with it.
    struct Owner {
        std::vector<std::string> types;  // what the owner offers
        bool isThisSession = false;
    };
    // Told of every new owner of the clipboard (this session's own selections included).
    std::function<void(const Owner&)> onOwnerChanged;
    // Asked for the data of this session's selection in one type (nullopt: not offered).
    std::function<std::optional<std::string>(const std::string& type)> onTransfer;
    // This session offers these types as the clipboard from now on; empty: no selection.
    bool setSelection(const std::vector<std::string>& types);
    // The current owner's data in one type; nullopt when it could not be read in time.
    std::optional<std::string> readSelection(const std::string& type);

signals:
    void ownerAnnounced();

private slots:
    void closed();
    void selectionOwnerChanged(const QVariantMap& options);
    void selectionTransfer(const QString& mimeType, uint serial);

private:
    bool open();
    void forget();
    QDBusMessage call(const QString& method, const QList<QVariant>& args = {});

    LogFn log_;
    QDBusConnection bus_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    QString path_;
    bool reportedMissing_ = false;
    bool announced_ = false;
};

}  // namespace murmurly::platform
