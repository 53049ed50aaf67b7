#pragma once
// Whole-file reads and atomic writes. A write goes to a temporary file in the same directory and
// is renamed over the target, so a reader sees the old file or the new one, never half of one,
// and a failed write leaves the old file intact.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace murmurly::files {

namespace fs = std::filesystem;

// Modes for files and directories.
inline constexpr unsigned kPrivateFile = 0600;       // files that hold secrets or personal data
inline constexpr unsigned kPrivateDirectory = 0700;
inline constexpr unsigned kDefaultFile = 0644;

Result<std::string> readFile(const fs::path& path);
// Writes `data` through a temporary file and rename, then sets `mode` on the result.
Status writeFileAtomically(const fs::path& path, std::string_view data, unsigned mode = kDefaultFile);
// How old a temporary file of writeFileAtomically must be before it counts as left behind by a
// write that was killed: a younger one may be a save in progress in another copy of the program.
inline constexpr auto kStaleTemporaryAge = std::chrono::minutes(1);
// Removes the temporary files killed atomic writes of `path` left beside it (they hold the
// user's data and would pile up); answers how many went.
std::size_t removeStaleTemporaries(const fs::path& path,
                                   std::chrono::system_clock::duration age = kStaleTemporaryAge);
// Appends with a single write(2) call (one whole line per call from any thread); creates the file
// with `mode` when missing.
Status appendToFile(const fs::path& path, std::string_view data, unsigned mode = kDefaultFile);
Status createDirectories(const fs::path& path);
bool exists(const fs::path& path);
bool isDirectory(const fs::path& path);
// Sub-second modification time; nullopt when the file is missing.
std::optional<std::chrono::system_clock::time_point> modificationTime(const fs::path& path);
std::optional<std::uintmax_t> fileSize(const fs::path& path);
// Moves an unreadable file out of the way as "<name>.unreadable-<yyyyMMdd-HHmmss>" (with a
// counter when that exists) so that nothing written later overwrites the user's data. Answers the
// new path.
Result<fs::path> setAside(const fs::path& path);
Status removeFile(const fs::path& path);
Status renamePath(const fs::path& from, const fs::path& to);
unsigned permissions(const fs::path& path);  // 0 when missing

fs::path homeDirectory();       // $HOME, else the password database
fs::path temporaryDirectory();  // $TMPDIR, else /tmp
// The running executable's absolute path.
fs::path executablePath();

}  // namespace murmurly::files
