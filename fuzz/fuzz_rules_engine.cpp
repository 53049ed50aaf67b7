// The replacement rules on any text, valid UTF-8 or not. The input is "from<TAB>to" lines, a
// line "====", then the text. The rules never make text from nothing, a text no rule fired on
// comes back as it was (repaired to valid UTF-8), every fired rule counts at least one hit, and
// the result is valid UTF-8.
#include "FuzzCheck.h"
#include "base/Unicode.h"
#include "text/ReplacementStore.h"

using murmurly::ReplacementRule;
using murmurly::ReplacementStore;
namespace unicode = murmurly::unicode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto sections = murmurly::fuzz::split(murmurly::fuzz::bytes(data, size), "\n====\n");
    if (sections.size() != 2) return 0;
    std::vector<ReplacementRule> rules;
    for (std::string_view line : murmurly::fuzz::split(sections[0], "\n")) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || rules.size() >= 16) continue;
        ReplacementRule rule;
        // Rules come from JSON files: their texts are valid UTF-8.
        rule.from = unicode::repairUtf8(line.substr(0, tab));
        std::string_view to = line.substr(tab + 1);
        if (to.starts_with("!")) {  // "!" before `to` marks a case-sensitive rule
            rule.caseSensitive = true;
            to.remove_prefix(1);
        }
        rule.to = unicode::repairUtf8(to);
        rules.push_back(std::move(rule));
    }
    const std::string_view text = sections[1];

    const ReplacementStore::Applied applied = ReplacementStore::applyRules(rules, text);
    FUZZ_REQUIRE(unicode::isValidUtf8(applied.text));
    if (unicode::repairUtf8(text).empty()) FUZZ_REQUIRE(applied.text.empty() && applied.fired.empty());
    if (applied.fired.empty()) FUZZ_REQUIRE(applied.text == unicode::repairUtf8(text));
    for (const auto& hit : applied.fired) FUZZ_REQUIRE(hit.count > 0 && !hit.from.empty());
    return 0;
}
