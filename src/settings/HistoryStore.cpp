#include "settings/HistoryStore.h"

#include <thread>

#include <mutex>

#include "base/Files.h"
#include "settings/Config.h"

namespace murmurly {

using json::Json;

Result<HistoryEntry> HistoryEntry::fromJson(const Json& object, std::chrono::system_clock::time_point now) {
    if (!object.is_object()) return Error{"history entry is not an object"};
    auto text = json::getString(object, "text");
    auto seconds = json::getNumber(object, "seconds");
    auto model = json::getString(object, "model");
    if (!text || !seconds || !model) return Error{"history entry lacks text, seconds or model"};
    HistoryEntry e;
    e.text = *text;
    e.seconds = *seconds;
    e.model = *model;
    auto date = object.find("date");
    if (date == object.end() || date->is_null()) {
        e.date = now;
    } else if (date->is_number()) {
        e.date = dates::fromReferenceSeconds(date->get<double>());
    } else {
        return Error{"history entry has a date that is not a number"};
    }
    return e;
}

Json HistoryEntry::toJson() const {
    return Json{{"date", dates::toReferenceSeconds(date)}, {"text", text}, {"seconds", seconds}, {"model", model}};
}

HistoryStore::HistoryStore(Options options) : options_(std::move(options)) {
    if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
    if (!options_.log) options_.log = [](const std::string&) {};
    (void)files::removeStaleTemporaries(options_.file);
    if (auto loaded = load()) {
        entries_ = std::move(loaded.value());
    } else {
        fileUnreadable_ = files::exists(options_.file);
    }
}

namespace {
std::unique_ptr<HistoryStore>& sharedSlot() {
    static std::unique_ptr<HistoryStore> slot;
    return slot;
}
}  // namespace

HistoryStore& HistoryStore::shared() {
    auto& slot = sharedSlot();
    // Without a store installed by the app (command-line tools), one that announces nothing.
    if (!slot) slot = std::make_unique<HistoryStore>(Options{Config::shared().historyURL(), nullptr, {}, {}, {}, nullptr});
    return *slot;
}
void HistoryStore::installShared(std::unique_ptr<HistoryStore> store) { sharedSlot() = std::move(store); }

Result<std::vector<HistoryEntry>> HistoryStore::decode(std::string_view content,
                                                        std::chrono::system_clock::time_point now) {
    auto parsed = json::parse(content);
    if (!parsed) return parsed.error();
    if (!parsed->is_array()) return Error{"history file is not a JSON array"};
    std::vector<HistoryEntry> out;
    out.reserve(parsed->size());
    for (const auto& object : *parsed) {
        auto entry = HistoryEntry::fromJson(object, now);
        if (!entry) return entry.error();
        out.push_back(std::move(entry.value()));
    }
    return out;
}

std::string HistoryStore::encode(const std::vector<HistoryEntry>& entries) {
    Json array = Json::array();
    for (const auto& e : entries) array.push_back(e.toJson());
    return json::pretty(array);
}

Result<std::vector<HistoryEntry>> HistoryStore::load() const {
    auto content = files::readFile(options_.file);
    if (!content) return content.error();
    return decode(*content, options_.now());
}

void HistoryStore::add(const std::string& text, double seconds, const std::string& model) {
    entries_.insert(entries_.begin(), HistoryEntry{options_.now(), text, seconds, model});
    if (entries_.size() > kCap) entries_.resize(kCap);
    save();
}

void HistoryStore::clear() {
    entries_.clear();
    save();
}

void HistoryStore::reload() {
    if (auto loaded = load()) {
        entries_ = std::move(loaded.value());
        fileUnreadable_ = false;
    } else {
        fileUnreadable_ = files::exists(options_.file);
    }
    if (options_.notifications) options_.notifications->post(notifications::historyChanged);
}

void HistoryStore::save() {
    const bool unreadable = fileUnreadable_;
    fileUnreadable_ = false;
    if (!options_.saveQueue || !options_.mainQueue) {
        if (write(options_, unreadable, entries_) && options_.notifications)
            options_.notifications->post(notifications::historyChanged);
        return;
    }
    // The atomic write waits on the disk: it runs on the save queue, in order, with a copy of the
    // list as it is now.
    pendingSaves_->fetch_add(1);
    options_.saveQueue->post([options = options_, unreadable, entries = entries_, pending = pendingSaves_] {
        const bool saved = write(options, unreadable, entries);
        if (saved && options.notifications) {
            NotificationCenter* center = options.notifications;
            options.mainQueue->post([center] { center->post(notifications::historyChanged); });
        }
        pending->fetch_sub(1);
    });
}

void HistoryStore::waitForSaves() {
    while (pendingSaves_->load() > 0) std::this_thread::yield();
}

bool HistoryStore::write(const Options& options, bool fileUnreadable, const std::vector<HistoryEntry>& entries) {
    // A history file that could not be read is the user's data all the same: keep it beside the
    // new one rather than overwrite it with whatever is in memory.
    if (fileUnreadable && files::exists(options.file)) {
        auto aside = files::setAside(options.file);
        if (!aside) {
            if (options.log)
                options.log("History: could not read " + options.file.filename().string() +
                            " and could not move it aside (" + aside.message() + "); not saving");
            return false;
        }
        if (options.log)
            options.log("History: could not read " + options.file.filename().string() + "; kept it as " +
                        aside->filename().string());
    }
    (void)files::writeFileAtomically(options.file, encode(entries), files::kPrivateFile);
    return true;
}

}  // namespace murmurly
