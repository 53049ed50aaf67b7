#pragma once
// Correction learning: after a paste, the word the user fixes by hand becomes a replacement rule.
// This file holds the pure judgements of a (dictated, corrected) pair, which the rules store also
// uses at start-up to drop learned rules that today's judgement would not have created.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murmurly {

class SpellService;

class CorrectionWatcher {
public:
    using KnownWordFn = std::function<bool(std::string_view word)>;

    // Bounds, in characters, of a Chinese correction span.
    static constexpr std::size_t hanFloor = 4;
    static constexpr std::size_t hanCeiling = 8;

    // The class-level known-word predicate. By default it asks the installed spell service; with
    // none installed (or one that does not answer) every word counts as known.
    static bool isKnownWord(std::string_view word);
    // Replaces the predicate; an empty function restores the default.
    static void setIsKnownWord(KnownWordFn predicate);
    static void installSpellService(std::shared_ptr<SpellService> service);
    // Whether the installed spell service answers (decided once by the service); false without one.
    static bool spellServiceAnswers();

    // Why learning `from` -> `to` would be a mistake, or none when the pair is plausible.
    static std::optional<std::string> implausibleReason(std::string_view from, std::string_view to);
    static std::optional<std::string> implausibleReason(std::string_view from, std::string_view to,
                                                        const KnownWordFn& isKnownWord);
    static bool plausible(std::string_view from, std::string_view to);

    // The start-up test for keeping a learned rule: `plausible`, except that a spell service that
    // does not answer is not taken as calling every word ordinary — that would silently delete
    // every learned Latin rule on a machine whose dictionary is missing.
    static bool keepsLearnedRule(std::string_view from, std::string_view to);
};

}  // namespace murmurly
