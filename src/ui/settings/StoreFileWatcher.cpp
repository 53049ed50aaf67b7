#include "ui/settings/StoreFileWatcher.h"

#include <QFileSystemWatcher>
#include <QTimer>

#include <sys/stat.h>

#include <vector>

namespace murmurly::ui {

namespace {

std::vector<std::filesystem::path> watchedFiles(const Config& config) {
    return {config.envURL(), config.rulesURL(), config.dir() / "vocabulary.json", config.historyURL()};
}

}  // namespace

StoreFileWatcher::StoreFileWatcher(SettingsServices& services, QObject* parent)
    : QObject(parent), s_(services), watcher_(new QFileSystemWatcher(this)), settle_(new QTimer(this)) {
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, [this] { look(); });
    // Saves replace a file by renaming a new one over it (the directory changes); an editor may
    // also write in place (the file changes).
    watcher_->addPath(QString::fromStdString(s_.config.dir().string()));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::fileChanged, settle_, qOverload<>(&QTimer::start));
    for (const auto& file : watchedFiles(s_.config)) seen_[file.string()] = stampOf(file);
    watchFiles();
}

std::optional<StoreFileWatcher::Stamp> StoreFileWatcher::stampOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return Stamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                 static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size)};
}

void StoreFileWatcher::watchFiles() {
    const QStringList watched = watcher_->files();
    for (const auto& file : watchedFiles(s_.config)) {
        const QString path = QString::fromStdString(file.string());
        if (!watched.contains(path) && std::filesystem::exists(file)) watcher_->addPath(path);
    }
}

void StoreFileWatcher::look() {
    watchFiles();
    const auto files = watchedFiles(s_.config);
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto stamp = stampOf(files[i]);
        auto& seen = seen_[files[i].string()];
        if (stamp == seen) continue;
        seen = stamp;
        switch (i) {
            case 0: s_.notifications.post(notifications::settingsChanged); break;
            case 1:
                s_.rules.syncFromDisk();
                s_.notifications.post(notifications::rulesChanged);
                break;
            case 2: s_.notifications.post(notifications::rulesChanged); break;
            case 3: s_.history.reload(); break;  // announces itself
        }
    }
}

}  // namespace murmurly::ui
