#pragma once
// Announces the stores' files changed by another process (the command line, a sync, an editor):
// the settings file as "hushnote.settingsChanged", the rules and dictionary as
// "hushnote.rulesChanged" (the rules store re-read first), the history through its store's reload.
// Changes this process made itself are announced again, which costs the panes one more redraw.

#include <QObject>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ui/settings/SettingsServices.h"

class QFileSystemWatcher;
class QTimer;

namespace murmurly::ui {

class StoreFileWatcher : public QObject {
public:
    StoreFileWatcher(SettingsServices& services, QObject* parent);

    // How long the watcher lets a burst of changes settle before it looks.
    static constexpr int kSettleMs = 120;

private:
    struct Stamp {
        std::int64_t modified = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stampOf(const std::filesystem::path& file);
    void look();
    void watchFiles();

    SettingsServices& s_;
    QFileSystemWatcher* watcher_;
    QTimer* settle_;
    std::map<std::string, std::optional<Stamp>> seen_;
};

}  // namespace murmurly::ui
