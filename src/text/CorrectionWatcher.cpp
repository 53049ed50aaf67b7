#include "text/CorrectionWatcher.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/Regex.h"
#include "base/Unicode.h"
#include "text/SpellService.h"

namespace murmurly {

namespace {

struct SharedState {
    std::mutex mutex;
    CorrectionWatcher::KnownWordFn predicate;
    std::shared_ptr<SpellService> service;
};

SharedState& state() {
    static SharedState s;
    return s;
}

bool containsHan(const std::vector<std::string>& characters) {
    for (const auto& c : characters) {
        for (char32_t scalar : unicode::toScalars(c)) {
            if (unicode::isIdeographic(scalar)) return true;
        }
    }
    return false;
}

// `to` is `from` with one run of characters inserted somewhere.
bool isPureInsertion(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    if (to.size() <= from.size()) return false;
    std::size_t prefix = 0;
    while (prefix < from.size() && from[prefix] == to[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < from.size() - prefix && from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix]) {
        ++suffix;
    }
    return prefix + suffix == from.size();
}

std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool startsWith(const std::vector<std::string>& text, const std::vector<std::string>& prefix) {
    return prefix.size() <= text.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

}  // namespace

bool CorrectionWatcher::isKnownWord(std::string_view word) {
    KnownWordFn predicate;
    std::shared_ptr<SpellService> service;
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        predicate = s.predicate;
        service = s.service;
    }
    if (predicate) return predicate(word);
    return service ? service->isKnownWord(word) : true;
}

void CorrectionWatcher::setIsKnownWord(KnownWordFn predicate) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.predicate = std::move(predicate);
}

void CorrectionWatcher::installSpellService(std::shared_ptr<SpellService> service) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.service = std::move(service);
}

bool CorrectionWatcher::spellServiceAnswers() {
    std::shared_ptr<SpellService> service;
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        service = s.service;
    }
    return service && service->answers();
}

std::optional<std::string> CorrectionWatcher::implausibleReason(std::string_view from, std::string_view to) {
    return implausibleReason(from, to, [](std::string_view word) { return isKnownWord(word); });
}

std::optional<std::string> CorrectionWatcher::implausibleReason(std::string_view from, std::string_view to,
                                                                const KnownWordFn& known) {
    if (from.empty() || to.empty() || from == to) return "nothing actually changed";
    const std::vector<std::string> f = unicode::characters(from);
    const std::vector<std::string> t = unicode::characters(to);

    if (containsHan(f) || containsHan(t)) {
        if (isPureInsertion(f, t)) {
            return "an insertion \xE2\x80\x94 the old text was heard right, so a rule would fire on correct text";
        }
        if (f.size() < hanFloor) {
            return "too short \xE2\x80\x94 a " + std::to_string(f.size()) +
                   "-character span would match unrelated text";
        }
        if (std::max(f.size(), t.size()) > hanCeiling) {
            return "a whole phrase, not a term \xE2\x80\x94 it would never recur";
        }
        return std::nullopt;
    }

    if (f.size() < 2 || f.size() > 40 || t.size() < 1 || t.size() > 40) return "not word-sized";
    static const auto oneWord = Regex::cached(R"(^[\p{L}][\p{L}\p{N}'’\-]*$)");
    if (!oneWord->matches(from) || !oneWord->matches(to)) return "not a single word on both sides";
    const std::string fromLower = unicode::toLower(from);
    const std::string toLower = unicode::toLower(to);
    if (fromLower == toLower) return std::nullopt;  // a change of capitals is learned
    const std::vector<std::string> fl = unicode::characters(fromLower);
    const std::vector<std::string> tl = unicode::characters(toLower);
    if (startsWith(fl, tl) && tl.size() + 2 < fl.size()) return "looks like a word still being typed";
    if (known && known(to)) {
        return "\xE2\x80\x9C" + std::string(to) +
               "\xE2\x80\x9D is an ordinary word \xE2\x80\x94 a rule would rewrite every real use of it";
    }
    const std::size_t limit = std::max<std::size_t>(2, std::max(fl.size(), tl.size()) / 2);
    if (editDistance(fl, tl) > limit) return "spelled too differently to be the same misheard word";
    return std::nullopt;
}

bool CorrectionWatcher::plausible(std::string_view from, std::string_view to) {
    return !implausibleReason(from, to).has_value();
}

bool CorrectionWatcher::keepsLearnedRule(std::string_view from, std::string_view to) {
    if (spellServiceAnswers()) return plausible(from, to);
    // Only a custom predicate can still judge ordinary words; the silent default cannot.
    KnownWordFn predicate;
    {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        predicate = s.predicate;
    }
    return !implausibleReason(from, to, predicate).has_value();
}

}  // namespace murmurly
