#pragma once
// ICU regular expressions on UTF-8 text. Patterns are compiled once and cached for the life of the
// process. A pattern that fails to compile is "invalid": it matches nothing, and replacing with
// it leaves the text unchanged.
//
// All ranges are byte offsets into the UTF-8 subject.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurly {

struct RegexMatch {
    struct Range {
        std::size_t start = 0;  // byte offset
        std::size_t length = 0;
        bool matched = false;   // false for a group that did not take part in the match
    };
    std::vector<Range> groups;  // groups[0] is the whole match
    const Range& range() const { return groups[0]; }
    std::string group(std::string_view subject, std::size_t index) const;
};

class Regex {
public:
    enum Options : unsigned {
        None = 0,
        CaseInsensitive = 1u << 0,
        DotMatchesLineSeparators = 1u << 1,
        AnchorsMatchLines = 1u << 2,
    };

    // The compiled pattern from the process-wide cache (compiled on first use).
    static std::shared_ptr<const Regex> cached(std::string_view pattern, unsigned options = None);
    // An uncached compile, for patterns built at run time from user data.
    static std::shared_ptr<const Regex> compile(std::string_view pattern, unsigned options = None);

    bool valid() const;
    const std::string& pattern() const { return pattern_; }

    bool matches(std::string_view subject) const;  // some match anywhere
    std::optional<RegexMatch> firstMatch(std::string_view subject) const;
    std::vector<RegexMatch> allMatches(std::string_view subject) const;
    // Replaces every match; the template may use "$0".."$9" and "\\$" for a literal dollar.
    std::string replaceAll(std::string_view subject, std::string_view templ) const;

    // The same on UTF-16 text, for callers that run many patterns over one text and convert once.
    // Lone surrogates in the subject are matched as they are.
    std::u16string replaceAllUtf16(std::u16string_view subject, std::u16string_view templ) const;
    // replaceAllUtf16 for a caller that knows where every match can start: the pattern is tried
    // only at `starts` (UTF-16 offsets, ascending; extra positions are harmless), looking around
    // them as in a full scan. Matches must not be able to start anywhere else. The template here
    // understands "$0".."$9" and backslash escapes.
    std::u16string replaceAtStartsUtf16(std::u16string_view subject, const std::vector<std::size_t>& starts,
                                        std::u16string_view templ) const;

    // A template that inserts `literal` as it stands ("$1" stays "$1").
    static std::string escapedTemplate(std::string_view literal);
    // A pattern that matches `literal` as it stands.
    static std::string escapedPattern(std::string_view literal);

    ~Regex();
    struct Impl;

private:
    Regex(std::string pattern, std::unique_ptr<Impl> impl);
    std::u16string replaceUtf16(std::u16string_view subject, std::u16string_view templ, bool& changed) const;
    std::string pattern_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace murmurly
