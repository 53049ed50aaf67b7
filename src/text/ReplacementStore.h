#pragma once
// The user's "replace this with that" rules and their file "replacements.json". The file is the
// truth shared with the rules pane, the cloud sync and other copies of the program: the list is
// refreshed from it before each use when it has changed, and written back after each change.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Dates.h"
#include "base/Executor.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/NotificationCenter.h"
#include "base/Result.h"

namespace murmurly {

class Regex;

struct ReplacementRule {
    std::string id;  // upper-case UUID string
    std::string from;
    std::string to;
    bool learned = false;
    bool caseSensitive = false;
    std::int64_t hits = 0;
    dates::WallTime created;

    bool operator==(const ReplacementRule&) const = default;

    // Lenient: every key is optional ("id" gets a fresh UUID, "created" the time of reading).
    static Result<ReplacementRule> fromJson(const json::Json& object, dates::WallTime now);
    json::Json toJson() const;
};

class ReplacementStore {
public:
    struct Hit {
        std::string from;
        std::string to;
        std::int64_t count = 0;
        bool operator==(const Hit&) const = default;
    };

    struct Applied {
        std::string text;
        std::vector<Hit> fired;  // one per rule that matched, in the order the rules ran
    };

    struct Options {
        std::filesystem::path file;                    // Config::rulesURL()
        NotificationCenter* notifications = nullptr;  // none: changes are not announced
        LogFn log;                                      // defaults to no logging
        std::function<dates::WallTime()> now;          // defaults to the system clock
        // Whether a learned rule would still be learned today; the others are dropped at start-up.
        // Defaults to CorrectionWatcher::keepsLearnedRule.
        std::function<bool(const std::string& from, const std::string& to)> keepLearned;
        // The hit counts a dictation adds are written here when given, so that the file's fsync
        // never holds up the caller (the main thread, between a transcript and its paste).
        // Every other change is written at once, and supersedes a count still waiting.
        std::shared_ptr<Queue> saveQueue;
    };

    // Reads the file and drops stale learned rules.
    explicit ReplacementStore(Options options);
    ~ReplacementStore();
    ReplacementStore(const ReplacementStore&) = delete;
    ReplacementStore& operator=(const ReplacementStore&) = delete;

    // The app installs the shared store at start-up (with notifications); on first use without
    // one, a store on Config::shared().rulesURL() that announces nothing is created.
    static ReplacementStore& shared();
    static void installShared(std::unique_ptr<ReplacementStore> store);

    const std::filesystem::path& url() const { return options_.file; }
    // The list held in memory (no check of the file).
    std::vector<ReplacementRule> rules() const;
    std::optional<dates::WallTime> lastLoadedModified() const;
    // The file could not be read or decoded at the last look: the list is what was read before,
    // and the file is set aside, not written over, by the next save.
    bool fileUnreadable() const;

    // Re-reads the file unconditionally (after a cloud download).
    void load();
    // Re-reads the file when it changed since it was last read or written.
    void syncFromDisk();

    std::string apply(std::string_view text);
    // Applies every rule, counts the hits in the file (saved without notification).
    Applied applyCollectingHits(std::string_view text);

    bool upsert(std::string_view from, std::string_view to, bool learned, bool caseSensitive);
    void update(const std::string& id, const std::optional<std::string>& from, const std::optional<std::string>& to);
    void setCaseSensitive(const std::string& id, bool caseSensitive);
    void remove(const std::string& id);
    void removeAllLearned();
    void restore(const std::vector<ReplacementRule>& rules);
    // The first rule whose `from` equals the text ignoring case (list in memory).
    std::optional<ReplacementRule> rule(std::string_view withFrom) const;
    void save(bool notify);

    // The pattern that matches `text` literally as a whole word (ASCII word boundary).
    static std::string pattern(std::string_view text);
    // The rules applied to a text without touching any store (for previews and scripts).
    static Applied applyRules(const std::vector<ReplacementRule>& rules, std::string_view text);

    // Either layout: {"rules": [...], "version": 1}, or a bare array of rules.
    static Result<std::vector<ReplacementRule>> decode(std::string_view content, dates::WallTime now);
    static std::string encode(const std::vector<ReplacementRule>& rules);

    // Identifies one version of the file: atomic saves make a new inode, so two saves within the
    // clock's resolution still differ.
    struct FileStamp {
        std::chrono::system_clock::time_point modified;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        bool operator==(const FileStamp&) const = default;
    };

    // The compiled rule patterns kept between applications (an implementation detail).
    class Matchers;

private:

    void loadLocked(bool onlyWhenChanged);
    void saveLocked(bool notify);
    void saveHitsLocked();

    // Shared with the queued writes of hit counts: the newest save wins, and the file a queued
    // write left is recognised as the store's own.
    struct Writes {
        std::mutex mutex;
        std::uint64_t generation = 0;
        std::optional<FileStamp> written;
    };
    Applied applyLocked(std::string_view text, std::vector<std::int64_t>* hitsPerRule);

    Options options_;
    mutable std::mutex mutex_;
    std::vector<ReplacementRule> rules_;
    std::optional<FileStamp> lastLoaded_;
    // The file on disk could not be decoded at the last read: it is set aside before the next save.
    bool fileUnreadable_ = false;
    std::unique_ptr<Matchers> matchers_;
    std::shared_ptr<Writes> writes_ = std::make_shared<Writes>();
};

}  // namespace murmurly
