#include "delivery/TerminalLiveDictation.h"

#include "base/Unicode.h"

namespace murmurly {

namespace {
bool isControlScalar(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }
}  // namespace

std::string TerminalLiveDictation::safeText(std::string_view text) {
    std::u32string out;
    for (char32_t c : unicode::toScalars(text)) {
        if (c == U'\t' || c == U'\n' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            out.push_back(U' ');
        } else if (!isControlScalar(c)) {
            out.push_back(c);
        }
    }
    return unicode::fromScalars(out);
}

}  // namespace murmurly
