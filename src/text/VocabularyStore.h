#pragma once
// The personal dictionary, "vocabulary.json" beside the rules file. The file is the truth: every
// change reads it, applies the change and replaces it in one rename, so edits by the cloud sync or
// another copy of the program are never lost, and a file that cannot be read is never written over.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Dates.h"
#include "base/Json.h"
#include "base/NotificationCenter.h"
#include "base/Result.h"

namespace murmurly {

struct DictionaryWord {
    std::string id;    // upper-case UUID string
    std::string text;  // normalised
    dates::WallTime created;
    bool autoAdded = false;  // "auto" in the file: added by correction learning

    bool operator==(const DictionaryWord&) const = default;

    // Strict: "id", "text" and "created" are required; a missing "auto" means false.
    static Result<DictionaryWord> fromJson(const json::Json& object);
    json::Json toJson() const;
};

class VocabularyStore {
public:
    enum class EditError { invalid, duplicate, missing };
    static std::string message(EditError error);

    struct Options {
        std::filesystem::path file;                    // <settings directory>/vocabulary.json
        NotificationCenter* notifications = nullptr;  // none: changes are not announced
        std::function<dates::WallTime()> now;          // defaults to the system clock
        std::function<std::string()> makeId;           // defaults to a random UUID string
    };

    // Reads the file when it exists; a missing or unreadable file gives an empty list.
    explicit VocabularyStore(Options options);

    // The app installs the shared store at start-up (with notifications); on first use without
    // one, a store in Config::shared().dir() that announces nothing is created.
    static VocabularyStore& shared();
    static void installShared(std::unique_ptr<VocabularyStore> store);

    const std::filesystem::path& url() const { return options_.file; }
    std::vector<DictionaryWord> words() const;

    // Missing file: empty list. A read or decode error is returned and the list stays as it was.
    Status reload();

    // Each change below runs one read-modify-write cycle on the file. Errors carry the
    // user-facing message of an EditError, or the reason the file could not be read or written.
    Status add(std::string_view text);
    Result<std::size_t> addAll(const std::vector<std::string>& texts);
    // False when the text is invalid or already present (or the file cannot be changed).
    bool addLearned(std::string_view text);
    Status update(const std::string& id, std::string_view text);
    Result<std::vector<DictionaryWord>> remove(const std::set<std::string>& ids);
    Status restore(const std::vector<DictionaryWord>& words);

    // Trimmed text, or none when empty or holding "<", ">", a line break or a control character.
    static std::optional<std::string> normalized(std::string_view text);

    static Result<std::vector<DictionaryWord>> decode(std::string_view content);
    static std::string encode(const std::vector<DictionaryWord>& words);

private:
    using Change = std::function<Status(std::vector<DictionaryWord>& words)>;
    Status change(const Change& apply);
    Result<std::vector<DictionaryWord>> readFile() const;
    Status writeFile(const std::vector<DictionaryWord>& words) const;
    DictionaryWord makeWord(std::string text, bool autoAdded) const;

    Options options_;
    mutable std::mutex mutex_;
    std::vector<DictionaryWord> words_;
};

}  // namespace murmurly
