#include "base/Regex.h"

#include <map>
#include <mutex>
#include <utility>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "base/Unicode.h"

namespace murmurly {

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;  // null when the pattern did not compile
};

namespace {

// The subject as ICU sees it (UTF-16, ill-formed bytes already replaced by U+FFFD) together with
// the byte offset in the caller's UTF-8 at which each UTF-16 unit's scalar starts, so that match
// ranges can be reported in the caller's bytes.
struct Subject {
    std::u16string text;
    std::vector<std::size_t> byteAtUnit;  // text.size() + 1 entries

    explicit Subject(std::string_view utf8) {
        text.reserve(utf8.size());
        byteAtUnit.reserve(utf8.size() + 1);
        const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
        const auto length = static_cast<int32_t>(utf8.size());
        int32_t i = 0;
        while (i < length) {
            const int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(bytes, i, length, c);
            if (c < 0) c = 0xFFFD;
            byteAtUnit.push_back(static_cast<std::size_t>(start));
            if (c <= 0xFFFF) {
                text.push_back(static_cast<char16_t>(c));
            } else {
                byteAtUnit.push_back(static_cast<std::size_t>(start));
                text.push_back(static_cast<char16_t>(U16_LEAD(c)));
                text.push_back(static_cast<char16_t>(U16_TRAIL(c)));
            }
        }
        byteAtUnit.push_back(utf8.size());
    }

    icu::UnicodeString alias() const {
        // Read-only alias: ICU reads the buffer in place, no copy.
        return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.data()),
                                  static_cast<int32_t>(text.size()));
    }

    std::size_t byteAt(int32_t unit) const {
        const auto u = static_cast<std::size_t>(unit);
        return byteAtUnit[u < byteAtUnit.size() ? u : byteAtUnit.size() - 1];
    }
};

icu::UnicodeString toICU(std::string_view utf8) {
    const std::u16string units = unicode::toUtf16(utf8);
    return icu::UnicodeString(reinterpret_cast<const UChar*>(units.data()),
                              static_cast<int32_t>(units.size()));
}

uint32_t icuFlags(unsigned options) {
    uint32_t flags = 0;
    if (options & Regex::CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::DotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & Regex::AnchorsMatchLines) flags |= UREGEX_MULTILINE;
    return flags;
}

RegexMatch matchOf(const icu::RegexMatcher& matcher, const Subject& subject) {
    RegexMatch match;
    const int32_t groups = matcher.groupCount();
    match.groups.reserve(static_cast<std::size_t>(groups) + 1);
    for (int32_t g = 0; g <= groups; ++g) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = matcher.start(g, status);
        const int32_t end = matcher.end(g, status);
        RegexMatch::Range range;
        if (U_SUCCESS(status) && start >= 0 && end >= start) {
            range.start = subject.byteAt(start);
            range.length = subject.byteAt(end) - range.start;
            range.matched = true;
        }
        match.groups.push_back(range);
    }
    return match;
}

}  // namespace

std::string RegexMatch::group(std::string_view subject, std::size_t index) const {
    if (index >= groups.size() || !groups[index].matched) return {};
    const Range& r = groups[index];
    if (r.start >= subject.size()) return {};
    return unicode::repairUtf8(subject.substr(r.start, r.length));
}

Regex::Regex(std::string pattern, std::unique_ptr<Impl> impl)
    : pattern_(std::move(pattern)), impl_(std::move(impl)) {}

Regex::~Regex() = default;

std::shared_ptr<const Regex> Regex::compile(std::string_view pattern, unsigned options) {
    auto impl = std::make_unique<Impl>();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    impl->pattern.reset(icu::RegexPattern::compile(toICU(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status)) impl->pattern.reset();
    return std::shared_ptr<const Regex>(new Regex(std::string(pattern), std::move(impl)));
}

std::shared_ptr<const Regex> Regex::cached(std::string_view pattern, unsigned options) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, unsigned>, std::shared_ptr<const Regex>, std::less<>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto key = std::make_pair(std::string(pattern), options);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    auto compiled = compile(pattern, options);
    cache.emplace(std::move(key), compiled);
    return compiled;
}

bool Regex::valid() const { return impl_ && impl_->pattern; }

bool Regex::matches(std::string_view subject) const {
    if (!valid()) return false;
    const Subject s(subject);
    const icu::UnicodeString text = s.alias();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(text, status));
    if (U_FAILURE(status)) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view subject) const {
    if (!valid()) return std::nullopt;
    const Subject s(subject);
    const icu::UnicodeString text = s.alias();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(text, status));
    if (U_FAILURE(status)) return std::nullopt;
    if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    return matchOf(*matcher, s);
}

std::vector<RegexMatch> Regex::allMatches(std::string_view subject) const {
    std::vector<RegexMatch> out;
    if (!valid()) return out;
    const Subject s(subject);
    const icu::UnicodeString text = s.alias();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(text, status));
    if (U_FAILURE(status)) return out;
    while (matcher->find(status) && U_SUCCESS(status)) out.push_back(matchOf(*matcher, s));
    return out;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view templ) const {
    // Whatever happens, the answer is well-formed UTF-8 (the unchanged text, repaired).
    if (!valid()) return unicode::repairUtf8(subject);
    const std::u16string text = unicode::toUtf16(subject);
    bool changed = false;
    std::u16string result = replaceUtf16(text, unicode::toUtf16(templ), changed);
    if (!changed) return unicode::repairUtf8(subject);
    return unicode::fromUtf16(result);
}

std::u16string Regex::replaceAllUtf16(std::u16string_view subject, std::u16string_view templ) const {
    bool changed = false;
    std::u16string result = replaceUtf16(subject, templ, changed);
    return changed ? result : std::u16string(subject);
}

std::u16string Regex::replaceUtf16(std::u16string_view subject, std::u16string_view templ, bool& changed) const {
    changed = false;
    if (!valid()) return {};
    const icu::UnicodeString text(false, reinterpret_cast<const UChar*>(subject.data()),
                                  static_cast<int32_t>(subject.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(text, status));
    if (U_FAILURE(status)) return {};
    if (!matcher->find(status) || U_FAILURE(status)) return {};
    matcher->reset();
    const icu::UnicodeString result = matcher->replaceAll(
        icu::UnicodeString(reinterpret_cast<const UChar*>(templ.data()), static_cast<int32_t>(templ.size())), status);
    // A template that names a group the pattern does not have fails as a whole: keep the text.
    if (U_FAILURE(status)) return {};
    changed = true;
    return std::u16string(reinterpret_cast<const char16_t*>(result.getBuffer()), static_cast<std::size_t>(result.length()));
}

std::u16string Regex::replaceAtStartsUtf16(std::u16string_view subject, const std::vector<std::size_t>& starts,
                                           std::u16string_view templ) const {
    if (!valid() || starts.empty()) return std::u16string(subject);
    const icu::UnicodeString text(false, reinterpret_cast<const UChar*>(subject.data()),
                                  static_cast<int32_t>(subject.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(text, status));
    if (U_FAILURE(status)) return std::u16string(subject);
    // Look-around and \b see past the region, and ^ does not match at its start: exactly as if
    // the whole text were being scanned.
    matcher->useTransparentBounds(true);
    matcher->useAnchoringBounds(false);

    std::u16string out;
    std::size_t copied = 0;  // subject[0, copied) is in `out`
    std::size_t next = 0;    // matches may not start before the end of the previous one
    const auto length = static_cast<int64_t>(subject.size());
    for (std::size_t start : starts) {
        if (start < next || start > subject.size()) continue;
        matcher->region(static_cast<int64_t>(start), length, status);
        if (U_FAILURE(status)) return std::u16string(subject);
        if (!matcher->lookingAt(status) || U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            continue;
        }
        const auto matchEnd = static_cast<std::size_t>(matcher->end(status));
        out.append(subject.substr(copied, start - copied));
        for (std::size_t k = 0; k < templ.size(); ++k) {
            const char16_t c = templ[k];
            if (c == u'\\' && k + 1 < templ.size()) {
                out.push_back(templ[++k]);
            } else if (c == u'$' && k + 1 < templ.size() && templ[k + 1] >= u'0' && templ[k + 1] <= u'9') {
                const int group = templ[++k] - u'0';
                if (group > matcher->groupCount()) return std::u16string(subject);
                const int32_t gs = matcher->start(group, status);
                const int32_t ge = matcher->end(group, status);
                if (U_SUCCESS(status) && gs >= 0 && ge >= gs) {
                    out.append(subject.substr(static_cast<std::size_t>(gs), static_cast<std::size_t>(ge - gs)));
                }
                status = U_ZERO_ERROR;
            } else {
                out.push_back(c);
            }
        }
        copied = matchEnd;
        // An empty match advances by one, as a scan would.
        next = matchEnd > start ? matchEnd : start + 1;
    }
    if (copied == 0 && out.empty()) return std::u16string(subject);
    out.append(subject.substr(copied));
    return out;
}

std::string Regex::escapedTemplate(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    for (char c : literal) {
        if (c == '$' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string Regex::escapedPattern(std::string_view literal) {
    // A backslash before any ASCII punctuation makes it literal in ICU; letters, digits and
    // everything outside ASCII are literal already (escaping letters would make them escapes).
    std::string out;
    out.reserve(literal.size() * 2);
    for (char c : literal) {
        const auto u = static_cast<unsigned char>(c);
        const bool punctuation = (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) ||
                                 (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
        if (punctuation) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace murmurly
