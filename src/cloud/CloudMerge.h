#pragma once
// How a synchronised file that changed on this computer and on the account becomes one text
// again. Pure functions of the two texts: nothing the user added on either side is lost, and the
// account's version wins where both sides hold the same item. A side that cannot be read gives
// no result, and merge() then keeps the local text, so a damaged copy never replaces a good one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmurly::CloudMerge {

inline constexpr std::size_t kHistoryCap = 200;

// Dispatches on the sync kind ("env", "replacements", "vocabulary", "history"); an unknown kind
// takes the remote text.
std::string merge(std::string_view kind, std::string_view local, std::string_view remote);

// Settings lines: the local layout stays, non-empty remote values win, remote-only keys are
// appended; the text ends with exactly one line feed.
std::string env(std::string_view local, std::string_view remote);
// Rules by their "from" text without regard to case, remote first.
std::optional<std::string> replacements(std::string_view local, std::string_view remote);
// Dictionary entries by their "text" without regard to case, remote first.
std::optional<std::string> vocabulary(std::string_view local, std::string_view remote);
// Entries by date and text, newest first (stable), at most `cap`.
std::optional<std::string> history(std::string_view local, std::string_view remote, std::size_t cap);

}  // namespace murmurly::CloudMerge
