#include "update/Versions.h"

#include <gnu/libc-version.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace murmurly::update {
namespace {

std::vector<std::uint64_t> pieces(std::string_view v) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    while (start <= v.size()) {
        const std::size_t dot = std::min(v.find('.', start), v.size());
        const std::string_view piece = v.substr(start, dot - start);
        if (!piece.empty()) {
            std::uint64_t n = 0;
            bool decimal = true;
            for (char c : piece) {
                if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) {
                    decimal = false;
                    break;
                }
                n = n * 10 + static_cast<std::uint64_t>(c - '0');
            }
            out.push_back(decimal ? n : 0);
        }
        start = dot + 1;
    }
    return out;
}

// -1, 0 or 1, the shorter list padded with zeros.
int compare(std::vector<std::uint64_t> a, std::vector<std::uint64_t> b) {
    const std::size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace

bool Versions::isNewer(std::string_view a, std::string_view than) { return compare(pieces(a), pieces(than)) > 0; }

bool Versions::osSatisfies(const std::optional<std::string>& minOS, std::string_view systemVersion) {
    if (!minOS) return true;
    std::vector<std::uint64_t> wanted = pieces(*minOS);
    wanted.resize(3, 0);
    std::vector<std::uint64_t> have = pieces(systemVersion);
    have.resize(std::max<std::size_t>(have.size(), 3), 0);
    return compare(have, wanted) >= 0;
}

std::string Versions::runningSystemVersion() { return gnu_get_libc_version(); }

}  // namespace murmurly::update
