#include "settings/HistoryStore.h"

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
    if (!slot) slot = std::make_unique<HistoryStore>(Options{Config::shared().historyURL(), nullptr, {}, {}});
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
    // A history file that could not be read is the user's data all the same: keep it beside the
    // new one rather than overwrite it with whatever is in memory.
    if (fileUnreadable_ && files::exists(options_.file)) {
        auto aside = files::setAside(options_.file);
        if (!aside) {
            options_.log("History: could not read " + options_.file.filename().string() +
                         " and could not move it aside (" + aside.message() + "); not saving");
            return;
        }
        options_.log("History: could not read " + options_.file.filename().string() + "; kept it as " +
                     aside->filename().string());
    }
    fileUnreadable_ = false;
    (void)files::writeFileAtomically(options_.file, encode(entries_), files::kPrivateFile);
    if (options_.notifications) options_.notifications->post(notifications::historyChanged);
}

}  // namespace murmurly
