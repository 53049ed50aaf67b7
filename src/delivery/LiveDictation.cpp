#include "delivery/LiveDictation.h"

#include "base/Unicode.h"

namespace murmurly {

bool LiveDictation::sameEditWithTrailingLineBreak(const LiveTextSnapshot& a, const LiveTextSnapshot& b) {
    if (a.selection != b.selection) return false;
    const std::string* shorter = nullptr;
    if (a.text + "\n" == b.text) {
        shorter = &a.text;
    } else if (b.text + "\n" == a.text) {
        shorter = &b.text;
    } else {
        return false;
    }
    const auto length = static_cast<std::int64_t>(unicode::utf16Length(*shorter));
    return length >= a.selection.location + a.selection.length;
}

}  // namespace murmurly
