#include "text/ReplacementStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/Crypto.h"
#include "base/Files.h"
#include "base/Regex.h"
#include "base/Unicode.h"
#include "settings/Config.h"
#include "text/CorrectionWatcher.h"

namespace murmurly {

using json::Json;

namespace {

std::optional<ReplacementStore::FileStamp> stampOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    ReplacementStore::FileStamp stamp;
    const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    stamp.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    return stamp;
}

// About 250 years either side of 2001: well inside what the clock's nanoseconds can hold.
constexpr double kLatestReferenceSeconds = 8e9;

char32_t firstScalar(std::string_view text) {
    const std::u32string scalars = unicode::toScalars(text.substr(0, std::min<std::size_t>(text.size(), 4)));
    return scalars.empty() ? 0 : scalars[0];
}

std::unique_ptr<ReplacementStore>& sharedSlot() {
    static std::unique_ptr<ReplacementStore> slot;
    return slot;
}

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

// The compiled form of each rule's `from`, kept between applications: rules change rarely and
// run on every dictation.
class ReplacementStore::Matchers {
public:
    struct Entry {
        std::shared_ptr<const Regex> regex;
        std::size_t length = 0;  // of `from`, in Characters
        std::string needle;      // what must occur in the text for a match to be possible
    };

    const Entry& entry(const std::string& from, bool caseSensitive) {
        auto key = std::make_pair(from, caseSensitive);
        auto it = entries_.find(key);
        if (it != entries_.end()) return it->second;
        Entry e;
        e.regex = Regex::compile(pattern(from), caseSensitive ? Regex::None : Regex::CaseInsensitive);
        e.length = unicode::characterCount(from);
        e.needle = caseSensitive ? from : unicode::foldCase(from);
        return entries_.emplace(std::move(key), std::move(e)).first->second;
    }

    // Drops patterns of rules that are gone, so edits do not accumulate.
    void keepOnly(const std::vector<ReplacementRule>& rules) {
        if (entries_.size() <= rules.size() * 2 + 32) return;
        std::map<std::pair<std::string, bool>, Entry> kept;
        for (const auto& r : rules) {
            auto it = entries_.find(std::make_pair(r.from, r.caseSensitive));
            if (it != entries_.end()) kept.insert(*it);
        }
        entries_ = std::move(kept);
    }

private:
    std::map<std::pair<std::string, bool>, Entry> entries_;
};

namespace {

// Applies `rules` in their running order: longest `from` first (in Characters), list order among
// equals. Each rule runs on the output of the one before, so rules chain.
ReplacementStore::Applied applyWith(const std::vector<ReplacementRule>& rules, std::string_view input,
                                    ReplacementStore::Matchers& matchers,
                                    std::vector<std::int64_t>* hitsPerRule) {
    ReplacementStore::Applied result;
    result.text = unicode::repairUtf8(input);
    if (rules.empty() || result.text.empty()) return result;

    std::vector<std::size_t> order(rules.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::size_t> lengths(rules.size());
    for (std::size_t k = 0; k < rules.size(); ++k) {
        lengths[k] = matchers.entry(rules[k].from, rules[k].caseSensitive).length;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });

    // Case-folded text for the quick "can it match at all" test; refreshed after each change.
    std::optional<std::string> folded;
    for (std::size_t k : order) {
        const ReplacementRule& rule = rules[k];
        if (rule.from.empty() || rule.to.empty()) continue;
        const auto& entry = matchers.entry(rule.from, rule.caseSensitive);
        if (!entry.regex->valid()) continue;
        // A match needs the text to hold `from` (case-folded for case-insensitive rules, as the
        // pattern compares), so most rules are ruled out without running the pattern.
        if (rule.caseSensitive) {
            if (result.text.find(entry.needle) == std::string::npos) continue;
        } else {
            if (!folded) folded = unicode::foldCase(result.text);
            if (folded->find(entry.needle) == std::string::npos) continue;
        }
        const std::vector<RegexMatch> matches = entry.regex->allMatches(result.text);
        if (matches.empty()) continue;

        const bool carryCapital = !rule.caseSensitive && unicode::isLowercase(firstScalar(rule.to));
        const std::string capitalized = carryCapital ? unicode::capitalizeFirst(rule.to) : std::string();
        std::string out;
        out.reserve(result.text.size() + matches.size() * rule.to.size());
        std::size_t from = 0;
        for (const RegexMatch& m : matches) {
            const auto& r = m.range();
            out.append(result.text, from, r.start - from);
            const bool capital =
                carryCapital && unicode::isUppercase(firstScalar(std::string_view(result.text).substr(r.start, r.length)));
            out += capital ? capitalized : rule.to;  // literal: "$1" stays "$1"
            from = r.start + r.length;
        }
        out.append(result.text, from, std::string::npos);
        result.text = std::move(out);
        folded.reset();

        const auto count = static_cast<std::int64_t>(matches.size());
        if (hitsPerRule != nullptr) (*hitsPerRule)[k] += count;
        result.fired.push_back({rule.from, rule.to, count});
    }
    return result;
}

}  // namespace

// --- rules and the file ------------------------------------------------------------------

Result<ReplacementRule> ReplacementRule::fromJson(const Json& object, dates::WallTime now) {
    if (!object.is_object()) return Error{"a rule is not a JSON object"};
    ReplacementRule r;
    r.id = json::getString(object, "id").value_or("");
    if (r.id.empty()) r.id = crypto::uuidString();
    r.from = json::getString(object, "from").value_or("");
    r.to = json::getString(object, "to").value_or("");
    r.learned = json::getBool(object, "learned").value_or(false);
    r.caseSensitive = json::getBool(object, "caseSensitive").value_or(false);
    r.hits = json::getInteger(object, "hits").value_or(0);
    // A date the clock cannot hold (a hand-edited or damaged file) counts as ill-typed.
    const auto created = json::getNumber(object, "created");
    r.created = created && std::abs(*created) <= kLatestReferenceSeconds ? dates::fromReferenceSeconds(*created) : now;
    return r;
}

Json ReplacementRule::toJson() const {
    return Json{{"caseSensitive", caseSensitive}, {"created", dates::toReferenceSeconds(created)},
                {"from", from},
                {"hits", hits},
                {"id", id},
                {"learned", learned},
                {"to", to}};
}

Result<std::vector<ReplacementRule>> ReplacementStore::decode(std::string_view content, dates::WallTime now) {
    auto parsed = json::parse(content);
    if (!parsed) return parsed.error();
    const Json* array = nullptr;
    if (parsed->is_object()) {
        if (!json::getInteger(*parsed, "version")) return Error{"the rules file has no version"};
        array = json::getArray(*parsed, "rules");
        if (array == nullptr) return Error{"the rules file has no list of rules"};
    } else if (parsed->is_array()) {
        array = &parsed.value();  // the older layout: a bare array
    } else {
        return Error{"the rules file is neither an object nor an array"};
    }
    std::vector<ReplacementRule> rules;
    rules.reserve(array->size());
    for (const auto& object : *array) {
        auto rule = ReplacementRule::fromJson(object, now);
        if (!rule) return rule.error();
        rules.push_back(std::move(rule.value()));
    }
    return rules;
}

std::string ReplacementStore::encode(const std::vector<ReplacementRule>& rules) {
    Json list = Json::array();
    for (const auto& r : rules) list.push_back(r.toJson());
    return json::pretty(Json{{"rules", std::move(list)}, {"version", 1}});
}

std::string ReplacementStore::pattern(std::string_view text) {
    return "(?<![A-Za-z0-9_])" + Regex::escapedPattern(text) + "(?![A-Za-z0-9_])";
}

ReplacementStore::Applied ReplacementStore::applyRules(const std::vector<ReplacementRule>& rules,
                                                       std::string_view text) {
    Matchers matchers;
    return applyWith(rules, text, matchers, nullptr);
}

// --- the store ---------------------------------------------------------------------------

ReplacementStore::ReplacementStore(Options options)
    : options_(std::move(options)), matchers_(std::make_unique<Matchers>()) {
    if (!options_.log) options_.log = [](const std::string&) {};
    if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
    if (!options_.keepLearned) {
        options_.keepLearned = [](const std::string& from, const std::string& to) {
            return CorrectionWatcher::keepsLearnedRule(from, to);
        };
    }
    std::lock_guard<std::mutex> lock(mutex_);
    (void)files::removeStaleTemporaries(options_.file);
    loadLocked(false);

    const std::size_t before = rules_.size();
    std::erase_if(rules_, [&](const ReplacementRule& r) { return r.learned && !options_.keepLearned(r.from, r.to); });
    const std::size_t dropped = before - rules_.size();
    if (dropped > 0) {
        options_.log("Replacements: dropped " + std::to_string(dropped) +
                     " learned rule(s) that today's rules would not have created \xE2\x80\x94 " +
                     std::to_string(rules_.size()) + " left");
        saveLocked(false);
    }
}

ReplacementStore::~ReplacementStore() = default;

ReplacementStore& ReplacementStore::shared() {
    std::lock_guard<std::mutex> lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        Options options;
        options.file = Config::shared().rulesURL();
        options.log = [](const std::string& line) { Config::shared().log(line); };
        slot = std::make_unique<ReplacementStore>(std::move(options));
    }
    return *slot;
}

void ReplacementStore::installShared(std::unique_ptr<ReplacementStore> store) {
    std::lock_guard<std::mutex> lock(sharedMutex());
    sharedSlot() = std::move(store);
}

std::vector<ReplacementRule> ReplacementStore::rules() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rules_;
}

std::optional<dates::WallTime> ReplacementStore::lastLoadedModified() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!lastLoaded_) return std::nullopt;
    return lastLoaded_->modified;
}

void ReplacementStore::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked(false);
}

void ReplacementStore::syncFromDisk() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked(true);
}

bool ReplacementStore::fileUnreadable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fileUnreadable_;
}

void ReplacementStore::loadLocked(bool onlyWhenChanged) {
    const auto stamp = stampOf(options_.file);
    if (!stamp) return;  // no file: keep the list
    // Any other version of the file counts, not only a later date: a file restored from a backup
    // or copied with its old date is still a change.
    if (onlyWhenChanged && lastLoaded_ && *lastLoaded_ == *stamp) return;
    if (onlyWhenChanged) {
        // The version a queued write of hit counts left holds what is in memory already.
        std::lock_guard<std::mutex> writes(writes_->mutex);
        if (writes_->written && *writes_->written == *stamp) {
            lastLoaded_ = stamp;
            return;
        }
    }
    auto content = files::readFile(options_.file);
    auto decoded = content ? decode(*content, options_.now()) : Result<std::vector<ReplacementRule>>(content.error());
    if (decoded) {
        rules_ = std::move(decoded.value());
        fileUnreadable_ = false;
    } else {
        fileUnreadable_ = true;
    }
    // Also after a failure, so that an undecodable file is not retried until it changes again.
    lastLoaded_ = stamp;
}

void ReplacementStore::save(bool notify) {
    std::lock_guard<std::mutex> lock(mutex_);
    saveLocked(notify);
}

void ReplacementStore::saveLocked(bool notify) {
    // A rules file that could not be read is the user's data all the same: keep it beside the new
    // one rather than overwrite it with whatever is in memory.
    if (fileUnreadable_ && files::exists(options_.file)) {
        auto aside = files::setAside(options_.file);
        if (!aside) {
            options_.log("Replacements: could not read " + options_.file.filename().string() +
                         " and could not move it aside (" + aside.message() + "); not saving");
            return;
        }
        options_.log("Replacements: could not read " + options_.file.filename().string() + "; kept it as " +
                     aside->filename().string());
    }
    fileUnreadable_ = false;
    if (!options_.file.parent_path().empty()) (void)files::createDirectories(options_.file.parent_path());
    std::lock_guard<std::mutex> writes(writes_->mutex);
    ++writes_->generation;  // a queued write of older counts is now stale
    if (auto written = files::writeFileAtomically(options_.file, encode(rules_), files::kPrivateFile); written) {
        lastLoaded_ = stampOf(options_.file);
        writes_->written = lastLoaded_;
    }
    if (notify && options_.notifications != nullptr) options_.notifications->post(notifications::rulesChanged);
}

std::string ReplacementStore::apply(std::string_view text) { return applyCollectingHits(text).text; }

ReplacementStore::Applied ReplacementStore::applyCollectingHits(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked(true);
    std::vector<std::int64_t> hits(rules_.size(), 0);
    Applied applied = applyWith(rules_, text, *matchers_, &hits);
    matchers_->keepOnly(rules_);
    if (!applied.fired.empty()) {
        // A count read from the file may already sit at the top of the range: it stays there.
        constexpr auto most = std::numeric_limits<std::int64_t>::max();
        for (std::size_t k = 0; k < rules_.size(); ++k) {
            rules_[k].hits = rules_[k].hits > most - hits[k] ? most : rules_[k].hits + hits[k];
        }
        saveHitsLocked();
    }
    return applied;
}

void ReplacementStore::saveHitsLocked() {
    // A file that must first be set aside is written at once, with its log lines.
    if (!options_.saveQueue || fileUnreadable_) {
        saveLocked(false);
        return;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> writes(writes_->mutex);
        generation = ++writes_->generation;
    }
    options_.saveQueue->post([writes = writes_, file = options_.file, content = encode(rules_), generation] {
        std::lock_guard<std::mutex> lock(writes->mutex);
        if (writes->generation != generation) return;  // a later save wrote newer rules
        if (!file.parent_path().empty()) (void)files::createDirectories(file.parent_path());
        if (files::writeFileAtomically(file, content, files::kPrivateFile)) writes->written = stampOf(file);
    });
}

bool ReplacementStore::upsert(std::string_view fromText, std::string_view toText, bool learned, bool caseSensitive) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked(true);
    const std::string from = unicode::trimWhitespaceAndNewlines(fromText);
    const std::string to = unicode::trimWhitespaceAndNewlines(toText);
    if (from.empty() || to.empty() || from == to) return false;

    const std::string fromLower = unicode::toLower(from);
    auto existing = std::find_if(rules_.begin(), rules_.end(), [&](const ReplacementRule& r) {
        if (r.caseSensitive || caseSensitive) return r.from == from;
        return unicode::toLower(r.from) == fromLower;
    });
    if (existing != rules_.end()) {
        if (existing->to == to && existing->caseSensitive == caseSensitive) return false;
        existing->to = to;
        existing->caseSensitive = caseSensitive;
        if (learned) existing->learned = true;  // an upsert never clears `learned`
        saveLocked(true);
        return true;
    }
    ReplacementRule rule;
    rule.id = crypto::uuidString();
    rule.from = from;
    rule.to = to;
    rule.learned = learned;
    rule.caseSensitive = caseSensitive;
    rule.created = options_.now();
    rules_.insert(rules_.begin(), std::move(rule));
    saveLocked(true);
    return true;
}

void ReplacementStore::update(const std::string& id, const std::optional<std::string>& from,
                              const std::optional<std::string>& to) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked(true);
    auto it = std::find_if(rules_.begin(), rules_.end(), [&](const ReplacementRule& r) { return r.id == id; });
    if (it == rules_.end()) return;
    if (from) {
        if (auto trimmed = unicode::trimWhitespaceAndNewlines(*from); !trimmed.empty()) it->from = trimmed;
    }
    if (to) {
        if (auto trimmed = unicode::trimWhitespaceAndNewlines(*to); !trimmed.empty()) it->to = trimmed;
    }
    saveLocked(true);
}

void ReplacementStore::setCaseSensitive(const std::string& id, bool caseSensitive) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked(true);
    auto it = std::find_if(rules_.begin(), rules_.end(), [&](const ReplacementRule& r) { return r.id == id; });
    if (it == rules_.end()) return;
    it->caseSensitive = caseSensitive;
    saveLocked(true);
}

void ReplacementStore::remove(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked(true);
    std::erase_if(rules_, [&](const ReplacementRule& r) { return r.id == id; });
    saveLocked(true);
}

void ReplacementStore::removeAllLearned() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked(true);
    std::erase_if(rules_, [](const ReplacementRule& r) { return r.learned; });
    saveLocked(true);
}

void ReplacementStore::restore(const std::vector<ReplacementRule>& rules) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked(true);
    std::vector<ReplacementRule> missing;
    for (const auto& r : rules) {
        const bool present = std::any_of(rules_.begin(), rules_.end(), [&](const ReplacementRule& e) { return e.id == r.id; });
        if (!present) missing.push_back(r);
    }
    if (missing.empty()) return;
    rules_.insert(rules_.begin(), missing.begin(), missing.end());
    saveLocked(true);
}

std::optional<ReplacementRule> ReplacementStore::rule(std::string_view withFrom) const {
    const std::string wanted = unicode::toLower(withFrom);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& r : rules_) {
        if (unicode::toLower(r.from) == wanted) return r;
    }
    return std::nullopt;
}

}  // namespace murmurly
