#pragma once
// Dates in the system's files: seconds since 2001-01-01 00:00:00 UTC (the "reference date"),
// with fraction. Log lines use local time "yyyy-MM-dd HH:mm:ss".

#include <chrono>
#include <string>

namespace murmurly::dates {

using WallTime = std::chrono::system_clock::time_point;

// 2001-01-01 00:00:00 UTC in Unix seconds.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

double toReferenceSeconds(WallTime t);
// Out-of-range values (and NaN, read as 0) are clamped to what the clock can hold.
WallTime fromReferenceSeconds(double seconds);
// "yyyy-MM-dd HH:mm:ss" in the local time zone.
std::string localTimestamp(WallTime t);
// RFC 1123, e.g. "Sun, 06 Nov 1994 08:49:37 GMT" (always English names, always GMT).
std::string rfc1123(WallTime t);
// ISO 8601 UTC with milliseconds, "2026-12-12T16:24:22.123Z".
std::string iso8601(WallTime t);

}  // namespace murmurly::dates
