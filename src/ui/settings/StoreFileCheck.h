#pragma once
// Whether a store's file can be read as its store reads it. A pane whose file cannot be read
// says so and changes nothing: every change rewrites the whole file, and a rewrite from what could
// be read would lose what could not.

#include <filesystem>
#include <optional>
#include <string>

namespace murmurly::ui::StoreFileCheck {

// The longest settings line a person or a program writes on purpose; anything longer is damage.
inline constexpr std::size_t kMaxSettingsLine = 64 * 1024;

// Each answers nothing when the file is missing (a store starts empty) or reads well, otherwise
// one sentence naming the file and what is wrong with it.
std::optional<std::string> settingsProblem(const std::filesystem::path& file);
std::optional<std::string> rulesProblem(const std::filesystem::path& file);
std::optional<std::string> vocabularyProblem(const std::filesystem::path& file);
std::optional<std::string> historyProblem(const std::filesystem::path& file);

}  // namespace murmurly::ui::StoreFileCheck
