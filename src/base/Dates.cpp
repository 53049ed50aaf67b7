#include "base/Dates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace murmurly::dates {

double toReferenceSeconds(WallTime t) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    return static_cast<double>(us) / 1e6 - kReferenceDateUnixSeconds;
}

WallTime fromReferenceSeconds(double seconds) {
    // Dates come from files anyone can edit: keep them inside what the clock can hold (about
    // 1678 to 2262) instead of overflowing on 1e300 or NaN.
    constexpr double kLimit = 9.0e9;
    if (!(seconds == seconds)) seconds = 0;
    double unix = std::clamp(seconds + kReferenceDateUnixSeconds, -kLimit, kLimit);
    auto us = static_cast<std::int64_t>(std::llround(unix * 1e6));
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::microseconds(us)));
}

namespace {
std::tm brokenDown(WallTime t, bool local) {
    std::time_t tt = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm {};
    if (local) ::localtime_r(&tt, &tm);
    else ::gmtime_r(&tt, &tm);
    return tm;
}
}  // namespace

std::string localTimestamp(WallTime t) {
    std::tm tm = brokenDown(t, true);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string rfc1123(WallTime t) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm = brokenDown(t, false);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string iso8601(WallTime t) {
    std::tm tm = brokenDown(t, false);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    if (ms < 0) ms += 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

}  // namespace murmurly::dates
