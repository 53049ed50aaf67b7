#include "text/CorrectionWatcher.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/Regex.h"
#include "base/Unicode.h"
#include "text/SkippedStore.h"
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

// Letters, digits and the apostrophes and hyphen inside words; a Chinese character is never one,
// since Chinese has no spaces to delimit words.
bool isWordCharacter(const std::string& character) {
    if (character.empty()) return false;
    std::size_t offset = 0;
    const char32_t c = unicode::nextScalar(character, offset);
    if (c == U'\'' || c == U'\u2019' || c == U'-') return true;
    if (unicode::isIdeographic(c)) return false;
    return unicode::isLetter(c) || unicode::isDigit(c);
}

std::string join(const CorrectionWatcher::Characters& text, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < text.size(); ++i) out += text[i];
    return out;
}

std::vector<std::string> words(const CorrectionWatcher::Characters& text, std::size_t from, std::size_t to) {
    std::vector<std::string> out;
    std::string word;
    for (std::size_t i = from; i < to; ++i) {
        if (isWordCharacter(text[i])) {
            word += text[i];
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// The field's text, when it is a string short enough to be a field rather than a document.
std::optional<std::string> readValue(platform::Accessibility& ax, const platform::AXElement& element) {
    auto value = ax.copyAttributeValue(element, platform::kAXValue);
    if (!value) return std::nullopt;
    auto* text = std::get_if<std::string>(&*value);
    if (!text) return std::nullopt;
    // A character takes at least one byte: only long strings need counting.
    if (text->size() >= CorrectionWatcher::maxFieldLength &&
        unicode::characterCount(*text) >= CorrectionWatcher::maxFieldLength) {
        return std::nullopt;
    }
    return std::move(*text);
}

platform::AXElement elementAttribute(platform::Accessibility& ax, const platform::AXElement& element,
                                     const char* attribute) {
    if (!element) return {};
    auto value = ax.copyAttributeValue(element, attribute);
    if (!value) return {};
    if (auto* e = std::get_if<platform::AXElement>(&*value)) return *e;
    return {};
}

std::set<int>& enabledPids() {
    static std::set<int> pids;
    return pids;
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

// --- the pure operations ------------------------------------------------------------------------------

CorrectionWatcher::Outcome CorrectionWatcher::classify(const Characters& baseline, const Characters& current,
                                                       std::size_t rs, std::size_t rl) {
    if (baseline == current) return {Outcome::Kind::unchanged, 0, {}, std::nullopt};
    const std::size_t n = baseline.size();
    const std::size_t m = current.size();
    std::size_t p = 0;
    while (p < n && p < m && baseline[p] == current[p]) ++p;
    std::size_t s = 0;
    const std::size_t maxSuffix = std::min(n, m) - p;
    while (s < maxSuffix && baseline[n - 1 - s] == current[m - 1 - s]) ++s;

    if (rs + rl <= p) return {Outcome::Kind::outside, 0, {}, std::nullopt};
    if (n - s <= rs) {
        return {Outcome::Kind::outside, static_cast<std::int64_t>(m) - static_cast<std::int64_t>(n), {}, std::nullopt};
    }
    if (rl >= 9 && p <= rs && n - s >= rs + rl) return {Outcome::Kind::wholesale, 0, {}, std::nullopt};

    Outcome outcome{Outcome::Kind::inside, 0, {}, std::nullopt};
    outcome.key = std::to_string(p) + "|" + std::to_string(n - s) + "|" + join(current, p, m - s);

    // Widen the change to whole words: a fix of two letters still names the whole word.
    std::size_t start = p;
    while (start > 0 && isWordCharacter(baseline[start - 1])) --start;
    std::size_t oldEnd = n - s;
    std::size_t newEnd = m - s;
    while (oldEnd < n && isWordCharacter(baseline[oldEnd])) {
        ++oldEnd;
        ++newEnd;
    }
    std::size_t newStart = start;

    const bool han = containsHan(Characters(baseline.begin() + static_cast<std::ptrdiff_t>(start),
                                            baseline.begin() + static_cast<std::ptrdiff_t>(oldEnd))) ||
                     containsHan(Characters(current.begin() + static_cast<std::ptrdiff_t>(newStart),
                                            current.begin() + static_cast<std::ptrdiff_t>(newEnd)));
    if (!han) {
        const auto oldWords = words(baseline, start, oldEnd);
        const auto newWords = words(current, newStart, newEnd);
        if (oldWords.size() != newWords.size()) return outcome;
        std::optional<std::size_t> differing;
        for (std::size_t i = 0; i < oldWords.size(); ++i) {
            if (oldWords[i] == newWords[i]) continue;
            if (differing) return outcome;
            differing = i;
        }
        if (differing) outcome.pair = WordPair{oldWords[*differing], newWords[*differing]};
        return outcome;
    }

    // Chinese has no word boundaries: take a few characters of context so the span means something.
    auto longer = [&] { return std::max(oldEnd - start, newEnd - newStart); };
    while (longer() < hanFloor) {
        const bool roomRight = oldEnd < n && newEnd < m;
        if (longer() + 2 < hanFloor && roomRight) {
            if (start > 0) {
                --start;
                --newStart;
            }
            ++oldEnd;
            ++newEnd;
        } else if (start > 0) {
            --start;
            --newStart;
        } else {
            break;
        }
    }
    const std::string from = join(baseline, start, oldEnd);
    const std::string to = join(current, newStart, newEnd);
    if (!from.empty() && !to.empty()) outcome.pair = WordPair{from, to};
    return outcome;
}

std::optional<std::string> CorrectionWatcher::source(const std::string& from, const std::vector<std::string>& recentPastes,
                                                     const std::map<std::string, std::string>& chain) {
    const std::string lower = unicode::toLower(from);
    if (auto it = chain.find(lower); it != chain.end()) return it->second;
    for (const auto& paste : recentPastes) {
        if (paste.find(lower) != std::string::npos) return from;
    }
    return std::nullopt;
}

// --- finding the pasted text ---------------------------------------------------------------------

// One walk for the pasted text: the roots are read at once, the tree is walked in slices.
class CorrectionWatcher::Search {
public:
    Search(platform::Accessibility& ax, platform::Workspace& workspace, const std::string& pasted)
        : ax_(ax), pasted_(pasted), needle_(unicode::characters(pasted)) {
        auto addRoot = [&](platform::AXElement e) {
            if (e) roots_.push_back(std::move(e));
        };
        const platform::AXElement systemWide = ax.systemWide();
        if (systemWide) ax.setMessagingTimeout(systemWide, messagingTimeout);
        addRoot(elementAttribute(ax, systemWide, platform::kAXFocusedUIElement));
        if (auto front = workspace.frontmostApplication()) {
            const platform::AXElement app = ax.application(front->pid);
            if (app) {
                ax.setMessagingTimeout(app, messagingTimeout);
                addRoot(elementAttribute(ax, app, platform::kAXFocusedUIElement));
                addRoot(elementAttribute(ax, app, platform::kAXFocusedWindow));
            }
        }
    }

    bool anyRoot() const { return !roots_.empty(); }
    std::optional<Located>& found() { return found_; }

    // Visits at most `elements` more; answers true when the walk is over (found, or nothing left).
    bool step(int elements) {
        // Depth-first, children in order; an explicit stack keeps a deep tree off the call stack.
        while (elements-- > 0) {
            if (budget_ <= 0) return true;
            if (stack_.empty()) {
                if (nextRoot_ >= roots_.size()) return true;
                stack_.emplace_back(roots_[nextRoot_++], 0);
            }
            auto [element, depth] = std::move(stack_.back());
            stack_.pop_back();
            --budget_;
            if (visit(element)) return true;
            if (depth > maxDepth) continue;
            auto children = ax_.copyAttributeValue(element, platform::kAXChildren);
            if (!children) continue;
            if (auto* list = std::get_if<std::vector<platform::AXElement>>(&*children)) {
                for (auto it = list->rbegin(); it != list->rend(); ++it) {
                    if (*it) stack_.emplace_back(*it, depth + 1);
                }
            }
        }
        return false;
    }

private:
    bool visit(const platform::AXElement& element) {
        auto value = ax_.copyAttributeValue(element, platform::kAXValue);
        if (!value) return false;
        auto* text = std::get_if<std::string>(&*value);
        if (!text || text->size() < pasted_.size() || text->find(pasted_) == std::string::npos) return false;
        Characters characters = unicode::characters(*text);
        if (characters.size() >= maxFieldLength || characters.size() < needle_.size()) return false;
        auto at = std::find_end(characters.begin(), characters.end(), needle_.begin(), needle_.end());
        if (at == characters.end()) return false;
        const auto start = static_cast<std::size_t>(at - characters.begin());
        found_ = Located{element, std::move(characters), start};
        return true;
    }

    platform::Accessibility& ax_;
    std::string pasted_;
    Characters needle_;
    std::vector<platform::AXElement> roots_;
    std::size_t nextRoot_ = 0;
    std::vector<std::pair<platform::AXElement, int>> stack_;
    int budget_ = locateBudget;
    std::optional<Located> found_;
};

std::optional<CorrectionWatcher::Located> CorrectionWatcher::locate(platform::Accessibility& ax,
                                                                    platform::Workspace& workspace,
                                                                    const std::string& pasted, bool* anyRoot) {
    Search search(ax, workspace, pasted);
    if (anyRoot) *anyRoot = search.anyRoot();
    while (!search.step(locateBudget)) {
    }
    return std::move(search.found());
}

// --- asking for the tree ---------------------------------------------------------------------------

void CorrectionWatcher::requestAccessibilityTree(platform::Accessibility& ax,
                                                 const std::optional<platform::RunningApplication>& app,
                                                 const LogFn& log) {
    if (!app || app->isThisApplication || app->pid <= 0) return;
    const platform::AXElement appElement = ax.application(app->pid);
    if (!appElement) return;  // gone
    ax.setMessagingTimeout(appElement, messagingTimeout);
    if (auto focus = elementAttribute(ax, appElement, platform::kAXFocusedUIElement)) {
        if (auto role = ax.copyAttributeValue(focus, platform::kAXRole)) {
            if (auto* r = std::get_if<std::string>(&*role);
                r && (*r == platform::kAXTextFieldRole || *r == platform::kAXTextAreaRole ||
                      *r == platform::kAXComboBoxRole)) {
                return;
            }
        }
    }
    if (!enabledPids().insert(app->pid).second) return;
    ax.setAttributeValue(appElement, platform::kAXEnhancedUserInterface, platform::AXValue(true));
    ax.setAttributeValue(appElement, platform::kAXManualAccessibility, platform::AXValue(true));
    if (log) {
        const std::string name = app->name.empty() ? "pid " + std::to_string(app->pid) : app->name;
        log("Auto-learn: asked " + name + " to publish its accessibility tree (needed to see your edits)");
    }
}

void CorrectionWatcher::prepareFrontmostApp(platform::Accessibility& ax, platform::Workspace& workspace,
                                            const LogFn& log) {
    requestAccessibilityTree(ax, workspace.frontmostApplication(), log);
}

// --- the watch ---------------------------------------------------------------------------------------

CorrectionWatcher::CorrectionWatcher(Services services) : services_(std::move(services)) {}

CorrectionWatcher::~CorrectionWatcher() = default;

void CorrectionWatcher::begin(const std::string& pasted) {
    stop();
    const std::size_t length = unicode::characterCount(pasted);
    if (length < minPasted || length > maxPasted) return;
    if (!services_.accessibility.isProcessTrusted()) {
        services_.log("Auto-learn: no Accessibility permission \xE2\x80\x94 skipped");
        return;
    }
    pendingPasted_ = pasted;
    attempt_ = 0;
    attach();
}

void CorrectionWatcher::stop() {
    timer_.cancel();
    retryWork_.cancel();
    search_.reset();
    element_ = {};
    baseline_.clear();
    pendingKey_.clear();
    pendingPasted_.clear();
}

void CorrectionWatcher::forget() {
    stop();
    chain_.clear();
    recentPastes_.clear();
}

std::string CorrectionWatcher::appName(int pid, const std::string& fallback) const {
    auto front = services_.workspace.frontmostApplication();
    if (front && (pid == 0 || front->pid == pid) && !front->name.empty()) return front->name;
    return fallback;
}

void CorrectionWatcher::attach() {
    ++attempt_;
    search_ = std::make_unique<Search>(services_.accessibility, services_.workspace, pendingPasted_);
    continueSearch();
}

void CorrectionWatcher::continueSearch() {
    if (!search_->step(locateSlice)) {
        retryWork_ = services_.executor.main().schedule(Duration::zero(), [this] { continueSearch(); });
        return;
    }
    const bool anyRoot = search_->anyRoot();
    auto located = std::move(search_->found());
    search_.reset();
    if (!located) {
        if (attempt_ >= maxAttempts) {
            const std::string name = appName(0, "the frontmost app");
            if (!anyRoot) {
                services_.log("Auto-learn: " + name + " published no accessibility tree after " +
                              std::to_string(attempt_) + " tries \xE2\x80\x94 nothing to watch. Skipped.");
            } else {
                services_.log("Auto-learn: " + name +
                              " has an accessibility tree, but the text we pasted isn't in it \xE2\x80\x94 the app "
                              "may have reformatted it on paste. Skipped.");
            }
            stop();
            return;
        }
        if (attempt_ == 1) prepareFrontmostApp(services_.accessibility, services_.workspace, services_.log);
        retryWork_ = services_.executor.main().schedule(seconds(retryDelay), [this] { attach(); });
        return;
    }

    element_ = located->element;
    services_.accessibility.setMessagingTimeout(element_, messagingTimeout);
    baseline_ = std::move(located->text);
    regionStart_ = 0;
    regionLen_ = baseline_.size();
    const std::string lowered = unicode::toLower(pendingPasted_);
    std::erase(recentPastes_, lowered);
    recentPastes_.insert(recentPastes_.begin(), lowered);
    if (recentPastes_.size() > recentPastesCap) recentPastes_.resize(recentPastesCap);
    learns_ = 0;
    misses_ = 0;
    pendingKey_.clear();
    deadline_ = services_.executor.clock().now() + seconds(watchWindow);
    timer_ = services_.executor.main().scheduleRepeating(seconds(pollInterval), [this] { tick(); });

    std::string role = "?";
    if (auto value = services_.accessibility.copyAttributeValue(element_, platform::kAXRole)) {
        if (auto* r = std::get_if<std::string>(&*value); r && !r->empty()) role = *r;
    }
    const std::string owner = appName(element_.pid(), "pid " + std::to_string(element_.pid()));
    services_.log("Auto-learn: watching " + role + " in " + owner + " \xE2\x80\x94 " +
                  std::to_string(baseline_.size()) + " chars");
}

void CorrectionWatcher::tick() {
    const MonoTime now = services_.executor.clock().now();
    if (now > deadline_ || !element_) {
        stop();
        return;
    }
    auto text = readValue(services_.accessibility, element_);
    if (!text) {
        if (++misses_ >= maxMisses) stop();
        return;
    }
    misses_ = 0;
    Characters reading = unicode::characters(*text);
    Outcome outcome = classify(baseline_, reading, regionStart_, regionLen_);
    switch (outcome.kind) {
    case Outcome::Kind::outside:
        baseline_ = std::move(reading);
        regionStart_ = 0;
        regionLen_ = baseline_.size();
        pendingKey_.clear();
        return;
    case Outcome::Kind::unchanged:
        pendingKey_.clear();
        return;
    case Outcome::Kind::wholesale:
        services_.log("Auto-learn: the pasted text was replaced wholesale (sent, cleared, or rewritten) "
                      "\xE2\x80\x94 stopped watching");
        stop();
        return;
    case Outcome::Kind::inside:
        break;
    }
    if (outcome.key != pendingKey_) {
        pendingKey_ = std::move(outcome.key);
        pendingSince_ = now;
        return;
    }
    if (now - pendingSince_ < seconds(stableDelay)) return;
    baseline_ = std::move(reading);
    regionStart_ = 0;
    regionLen_ = baseline_.size();
    pendingKey_.clear();
    if (outcome.pair) settle(*outcome.pair);
}

void CorrectionWatcher::settle(const WordPair& pair) {
    // Every skipped pair is logged with its reason and offered in the rules pane.
    auto skip = [&](const std::string& reason) {
        services_.log("Auto-learn: ignored \xE2\x80\x9C" + pair.from + "\xE2\x80\x9D \xE2\x86\x92 \xE2\x80\x9C" + pair.to +
                      "\xE2\x80\x9D (" + reason + ")");
        services_.skipped.record(pair.from, pair.to, reason);
    };
    if (auto reason = implausibleReason(pair.from, pair.to)) {
        skip(*reason);
        return;
    }
    auto origin = source(pair.from, recentPastes_, chain_);
    if (!origin) {
        skip("the old text wasn't in a recent dictation");
        return;
    }
    chain_[unicode::toLower(pair.to)] = *origin;
    ++learns_;
    // The callback may end this watch (a new dictation); copy what it needs first.
    const std::string from = *origin;
    const std::string to = pair.to;
    const bool last = learns_ >= maxLearns;
    if (last) stop();
    if (onLearn) onLearn(from, to);
}

}  // namespace murmurly
