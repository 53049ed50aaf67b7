#pragma once
// The most recent dictations, newest first, in "history.json" in the settings directory.

#include <filesystem>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Dates.h"
#include "base/Executor.h"
#include "base/Json.h"
#include "base/NotificationCenter.h"
#include "base/Result.h"

namespace murmurly {

struct HistoryEntry {
    std::chrono::system_clock::time_point date;
    std::string text;
    double seconds = 0;
    std::string model;

    // Strict: "text", "seconds" and "model" required; a missing "date" reads as `now`.
    static Result<HistoryEntry> fromJson(const json::Json& object,
                                         std::chrono::system_clock::time_point now);
    json::Json toJson() const;
};

class HistoryStore {
public:
    static constexpr std::size_t kCap = 200;

    struct Options {
        std::filesystem::path file;
        NotificationCenter* notifications = nullptr;
        std::function<std::chrono::system_clock::time_point()> now;  // defaults to the system clock
        std::function<void(const std::string&)> log;                  // defaults to no logging
        // Saves run here when given (the file is written off the main thread), each followed
        // by the change notification on `mainQueue`; without one they run in the caller.
        std::shared_ptr<Queue> saveQueue;
        Queue* mainQueue = nullptr;
    };

    explicit HistoryStore(Options options);

    static HistoryStore& shared();
    static void installShared(std::unique_ptr<HistoryStore> store);

    const std::vector<HistoryEntry>& entries() const { return entries_; }
    std::size_t cap() const { return kCap; }

    void add(const std::string& text, double seconds, const std::string& model);
    // Returns once every save asked for so far is on disk (for tests and an orderly exit).
    void waitForSaves();
    void clear();
    void reload();

    // Decodes a whole history file; any unreadable entry makes the file unreadable.
    static Result<std::vector<HistoryEntry>> decode(std::string_view content,
                                                    std::chrono::system_clock::time_point now);
    static std::string encode(const std::vector<HistoryEntry>& entries);

private:
    Result<std::vector<HistoryEntry>> load() const;
    void save();
    // The write itself: sets an unreadable file aside, replaces the file; false when not saved.
    static bool write(const Options& options, bool fileUnreadable, const std::vector<HistoryEntry>& entries);

    Options options_;
    std::vector<HistoryEntry> entries_;
    // The file on disk could not be read at the last load: it is set aside before the next save.
    bool fileUnreadable_ = false;
    std::shared_ptr<std::atomic<int>> pendingSaves_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace murmurly
