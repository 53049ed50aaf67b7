#include "ui/settings/StoreFileCheck.h"

#include <chrono>

#include "base/Files.h"
#include "base/Unicode.h"
#include "settings/HistoryStore.h"
#include "text/ReplacementStore.h"
#include "text/VocabularyStore.h"

namespace murmurly::ui::StoreFileCheck {

namespace {

// The content, or the sentence that says why there is none to read.
std::optional<std::string> read(const std::filesystem::path& file, std::string& problem) {
    auto content = files::readFile(file);
    if (!content) {
        problem = "Couldn't read " + file.filename().string() + ": " + content.message() + ".";
        return std::nullopt;
    }
    return std::move(content).value();
}

template <class Decode>
std::optional<std::string> decodeProblem(const std::filesystem::path& file, Decode decode) {
    if (!files::exists(file)) return std::nullopt;
    std::string problem;
    auto content = read(file, problem);
    if (!content) return problem;
    if (auto decoded = decode(*content); !decoded) {
        return file.filename().string() + " couldn't be read: " + decoded.message() + ".";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> settingsProblem(const std::filesystem::path& file) {
    if (!files::exists(file)) return std::nullopt;
    std::string problem;
    auto content = read(file, problem);
    if (!content) return problem;
    const std::string name = file.filename().string();
    if (content->find('\0') != std::string::npos || !unicode::isValidUtf8(*content)) {
        return name + " isn't a text file any more (another program may have written over it).";
    }
    std::size_t start = 0;
    while (start < content->size()) {
        std::size_t end = content->find('\n', start);
        if (end == std::string::npos) end = content->size();
        if (end - start > kMaxSettingsLine) {
            return name + " has a line of " + std::to_string((end - start) / 1024) +
                   " KB, which no setting holds (another program may have written over it).";
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> rulesProblem(const std::filesystem::path& file) {
    return decodeProblem(file, [](const std::string& c) {
        return ReplacementStore::decode(c, std::chrono::system_clock::now());
    });
}

std::optional<std::string> vocabularyProblem(const std::filesystem::path& file) {
    return decodeProblem(file, [](const std::string& c) { return VocabularyStore::decode(c); });
}

std::optional<std::string> historyProblem(const std::filesystem::path& file) {
    return decodeProblem(file, [](const std::string& c) {
        return HistoryStore::decode(c, std::chrono::system_clock::now());
    });
}

}  // namespace murmurly::ui::StoreFileCheck
