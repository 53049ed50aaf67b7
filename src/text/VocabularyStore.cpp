#include "text/VocabularyStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "base/Crypto.h"
#include "base/Files.h"
#include "base/Unicode.h"
#include "settings/Config.h"

namespace murmurly {

using json::Json;

namespace {

// About 250 years either side of 2001: well inside what the clock's nanoseconds can hold.
constexpr double kLatestReferenceSeconds = 8e9;

std::unique_ptr<VocabularyStore>& sharedSlot() {
    static std::unique_ptr<VocabularyStore> slot;
    return slot;
}

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}

bool containsIgnoringCase(const std::vector<DictionaryWord>& words, const std::string& lowered,
                          const std::string* exceptId = nullptr) {
    return std::any_of(words.begin(), words.end(), [&](const DictionaryWord& w) {
        return (exceptId == nullptr || w.id != *exceptId) && unicode::toLower(w.text) == lowered;
    });
}

Error editError(VocabularyStore::EditError e) { return Error{VocabularyStore::message(e)}; }

}  // namespace

// --- words and the file ------------------------------------------------------------------

Result<DictionaryWord> DictionaryWord::fromJson(const Json& object) {
    if (!object.is_object()) return Error{"a dictionary word is not a JSON object"};
    auto id = json::getString(object, "id");
    auto text = json::getString(object, "text");
    const auto created = json::getNumber(object, "created");
    // A date the clock cannot hold (a damaged file) is as good as none.
    if (!id || !text || !created || std::abs(*created) > kLatestReferenceSeconds)
        return Error{"a dictionary word lacks its id, text or date"};
    DictionaryWord w;
    w.id = *id;
    w.text = *text;
    w.created = dates::fromReferenceSeconds(*created);
    w.autoAdded = json::getBool(object, "auto").value_or(false);
    return w;
}

Json DictionaryWord::toJson() const {
    return Json{{"auto", autoAdded}, {"created", dates::toReferenceSeconds(created)}, {"id", id}, {"text", text}};
}

Result<std::vector<DictionaryWord>> VocabularyStore::decode(std::string_view content) {
    auto parsed = json::parse(content);
    if (!parsed) return parsed.error();
    if (!parsed->is_array()) return Error{"the dictionary file is not a JSON array"};
    std::vector<DictionaryWord> words;
    words.reserve(parsed->size());
    for (const auto& object : *parsed) {
        auto word = DictionaryWord::fromJson(object);
        if (!word) return word.error();
        words.push_back(std::move(word.value()));
    }
    return words;
}

std::string VocabularyStore::encode(const std::vector<DictionaryWord>& words) {
    Json list = Json::array();
    for (const auto& w : words) list.push_back(w.toJson());
    return json::pretty(list);
}

std::string VocabularyStore::message(EditError error) {
    switch (error) {
        case EditError::invalid: return "Enter a word or phrase without line breaks or < > characters.";
        case EditError::duplicate: return "This word is already in your dictionary.";
        case EditError::missing: return "This word was removed. Add it again to keep it.";
    }
    return {};
}

std::optional<std::string> VocabularyStore::normalized(std::string_view text) {
    std::string trimmed = unicode::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    // Words are embedded between angle-bracket markers in prompts.
    if (trimmed.find_first_of("<>") != std::string::npos) return std::nullopt;
    for (const std::string& c : unicode::characters(trimmed)) {
        const std::u32string scalars = unicode::toScalars(c);
        if (!scalars.empty() && unicode::isNewline(scalars[0])) return std::nullopt;
        for (char32_t s : scalars) {
            if (unicode::isControl(s)) return std::nullopt;
        }
    }
    return trimmed;
}

// --- the store ---------------------------------------------------------------------------

VocabularyStore::VocabularyStore(Options options) : options_(std::move(options)) {
    if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
    if (!options_.makeId) options_.makeId = [] { return crypto::uuidString(); };
    (void)files::removeStaleTemporaries(options_.file);
    if (files::exists(options_.file)) {
        if (auto loaded = readFile()) words_ = std::move(loaded.value());
    }
}

VocabularyStore& VocabularyStore::shared() {
    std::lock_guard<std::mutex> lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        Options options;
        options.file = Config::shared().dir() / "vocabulary.json";
        slot = std::make_unique<VocabularyStore>(std::move(options));
    }
    return *slot;
}

void VocabularyStore::installShared(std::unique_ptr<VocabularyStore> store) {
    std::lock_guard<std::mutex> lock(sharedMutex());
    sharedSlot() = std::move(store);
}

std::vector<DictionaryWord> VocabularyStore::words() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return words_;
}

Result<std::vector<DictionaryWord>> VocabularyStore::readFile() const {
    if (!files::exists(options_.file)) return std::vector<DictionaryWord>{};
    auto content = files::readFile(options_.file);
    if (!content) return Error{"Could not read your dictionary: " + content.message()};
    auto words = decode(*content);
    if (!words) return Error{"Could not read your dictionary: " + words.message()};
    return words;
}

Status VocabularyStore::reload() {
    auto loaded = readFile();
    if (!loaded) return loaded.error();
    std::lock_guard<std::mutex> lock(mutex_);
    words_ = std::move(loaded.value());
    return Ok{};
}

Status VocabularyStore::writeFile(const std::vector<DictionaryWord>& words) const {
    const std::string data = encode(words);
    const std::filesystem::path dir =
        options_.file.parent_path().empty() ? std::filesystem::path(".") : options_.file.parent_path();
    if (!files::isDirectory(dir)) {
        std::error_code ec;
        std::filesystem::create_directories(dir.parent_path().empty() ? dir : dir.parent_path(), ec);
        if (::mkdir(dir.c_str(), 0700) == 0) {
            ::chmod(dir.c_str(), 0700);  // whatever the umask: the dictionary is the user's alone
        } else if (errno != EEXIST) {
            return Error{"Could not create " + dir.string() + ": " + std::strerror(errno)};
        }
    }
    // Named as files::writeFileAtomically names its own, so that the start-up clears what a
    // killed save left.
    const std::filesystem::path temporary =
        dir / ("." + options_.file.filename().string() + ".tmp-" + crypto::uuidString());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Error{"Could not write your dictionary: " + std::string(std::strerror(errno))};
    ::fchmod(fd, 0600);
    std::size_t written = 0;
    int writeErrno = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeErrno = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (writeErrno == 0 && ::fsync(fd) != 0) writeErrno = errno;
    if (::close(fd) != 0 && writeErrno == 0) writeErrno = errno;
    if (writeErrno != 0) {
        ::unlink(temporary.c_str());
        return Error{"Could not write your dictionary: " + std::string(std::strerror(writeErrno))};
    }
    if (::rename(temporary.c_str(), options_.file.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(temporary.c_str());
        return Error{"Could not save your dictionary (error " + std::to_string(renameErrno) +
                     "): " + std::strerror(renameErrno)};
    }
    return Ok{};
}

Status VocabularyStore::change(const Change& apply) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto current = readFile();
    if (!current) return current.error();  // never write over a file that could not be read
    std::vector<DictionaryWord> words = std::move(current.value());
    if (auto applied = apply(words); !applied) return applied;
    if (auto written = writeFile(words); !written) return written;
    words_ = std::move(words);
    if (options_.notifications != nullptr) options_.notifications->post(notifications::rulesChanged);
    return Ok{};
}

DictionaryWord VocabularyStore::makeWord(std::string text, bool autoAdded) const {
    DictionaryWord w;
    w.id = options_.makeId();
    w.text = std::move(text);
    w.created = options_.now();
    w.autoAdded = autoAdded;
    return w;
}

Status VocabularyStore::add(std::string_view text) {
    auto word = normalized(text);
    if (!word) return editError(EditError::invalid);
    return change([&](std::vector<DictionaryWord>& words) -> Status {
        if (containsIgnoringCase(words, unicode::toLower(*word))) return editError(EditError::duplicate);
        words.insert(words.begin(), makeWord(*word, false));
        return Ok{};
    });
}

Result<std::size_t> VocabularyStore::addAll(const std::vector<std::string>& texts) {
    std::size_t added = 0;
    auto status = change([&](std::vector<DictionaryWord>& words) -> Status {
        std::unordered_set<std::string> seen;
        for (const auto& w : words) seen.insert(unicode::toLower(w.text));
        std::vector<DictionaryWord> block;
        for (const auto& text : texts) {
            auto word = normalized(text);
            if (!word) continue;
            if (!seen.insert(unicode::toLower(*word)).second) continue;
            block.push_back(makeWord(*word, false));
        }
        added = block.size();
        words.insert(words.begin(), block.begin(), block.end());
        return Ok{};
    });
    if (!status) return status.error();
    return added;
}

bool VocabularyStore::addLearned(std::string_view text) {
    auto word = normalized(text);
    if (!word) return false;
    bool added = false;
    auto status = change([&](std::vector<DictionaryWord>& words) -> Status {
        if (containsIgnoringCase(words, unicode::toLower(*word))) return editError(EditError::duplicate);
        words.insert(words.begin(), makeWord(*word, true));
        added = true;
        return Ok{};
    });
    return status.ok() && added;
}

Status VocabularyStore::update(const std::string& id, std::string_view text) {
    auto word = normalized(text);
    if (!word) return editError(EditError::invalid);
    return change([&](std::vector<DictionaryWord>& words) -> Status {
        auto it = std::find_if(words.begin(), words.end(), [&](const DictionaryWord& w) { return w.id == id; });
        if (it == words.end()) return editError(EditError::missing);
        if (containsIgnoringCase(words, unicode::toLower(*word), &id)) return editError(EditError::duplicate);
        it->text = *word;
        return Ok{};
    });
}

Result<std::vector<DictionaryWord>> VocabularyStore::remove(const std::set<std::string>& ids) {
    std::vector<DictionaryWord> removed;
    auto status = change([&](std::vector<DictionaryWord>& words) -> Status {
        for (const auto& w : words) {
            if (ids.count(w.id) != 0) removed.push_back(w);
        }
        std::erase_if(words, [&](const DictionaryWord& w) { return ids.count(w.id) != 0; });
        return Ok{};
    });
    if (!status) return status.error();
    return removed;
}

Status VocabularyStore::restore(const std::vector<DictionaryWord>& restored) {
    return change([&](std::vector<DictionaryWord>& words) -> Status {
        // Last to first, each to the front: the restored words end up in their earlier order.
        for (auto it = restored.rbegin(); it != restored.rend(); ++it) {
            const bool present = std::any_of(words.begin(), words.end(), [&](const DictionaryWord& w) {
                return w.id == it->id || unicode::toLower(w.text) == unicode::toLower(it->text);
            });
            if (!present) words.insert(words.begin(), *it);
        }
        return Ok{};
    });
}

}  // namespace murmurly
