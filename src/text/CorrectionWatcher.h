#pragma once
// Correction learning: after a paste, the word the user fixes by hand becomes a replacement rule.
// The watcher finds the pasted text in the focused application's accessibility tree, reads the
// field back every 0.4 s for a few minutes, waits until an edit has settled, and hands a plausible
// (dictated, corrected) pair to `onLearn`. The pure judgements of a pair are class operations; the
// rules store also uses them at start-up to drop learned rules today's judgement would not create.
//
// The watching runs on the main queue. Only the word pair leaves this class; the field text is
// held in memory while watching and never saved.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Executor.h"
#include "base/Log.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace murmurly {

class SpellService;
class SkippedStore;

class CorrectionWatcher {
public:
    using KnownWordFn = std::function<bool(std::string_view word)>;
    using LearnFn = std::function<void(const std::string& from, const std::string& to)>;
    // Text as a list of user-perceived characters.
    using Characters = std::vector<std::string>;

    // Bounds, in characters, of a Chinese correction span.
    static constexpr std::size_t hanFloor = 4;
    static constexpr std::size_t hanCeiling = 8;

    static constexpr double pollInterval = 0.4;
    static constexpr double stableDelay = 3.0;
    static constexpr double watchWindow = 180.0;
    static constexpr int maxLearns = 4;
    static constexpr int maxAttempts = 13;
    static constexpr double retryDelay = 0.7;
    static constexpr int maxMisses = 4;
    static constexpr std::size_t recentPastesCap = 5;
    // Pasted texts outside these bounds (characters) are not watched.
    static constexpr std::size_t minPasted = 2;
    static constexpr std::size_t maxPasted = 19'999;
    // The search for the pasted text: elements visited over all roots, and how deep it goes.
    static constexpr int locateBudget = 4'000;
    // Elements one turn of the main loop visits while the pasted text is looked for: a large tree
    // (a browser's, at about 0.4 ms an element) is walked in slices so the app stays responsive.
    static constexpr int locateSlice = 200;
    static constexpr int maxDepth = 21;
    // Longer field values are never read as text (a log view, a whole document).
    static constexpr std::size_t maxFieldLength = 400'000;
    // Every accessibility call waits at most this long for a hung application.
    static constexpr double messagingTimeout = 0.25;

    struct Located {
        platform::AXElement element;
        Characters text;
        std::size_t start = 0;  // the last occurrence of the pasted text
    };

    struct WordPair {
        std::string from;
        std::string to;
        bool operator==(const WordPair&) const = default;
    };

    struct Outcome {
        enum class Kind { outside, inside, unchanged, wholesale };
        Kind kind = Kind::unchanged;
        std::int64_t shift = 0;         // outside: how far the region moved
        std::string key;                // inside: the edit, to see whether it settled
        std::optional<WordPair> pair;   // inside: the one word (or Chinese span) replaced
        bool operator==(const Outcome&) const = default;
    };

    struct Services {
        Executor& executor;
        platform::Accessibility& accessibility;
        platform::Workspace& workspace;
        SkippedStore& skipped;
        LogFn log;
    };

    explicit CorrectionWatcher(Services services);
    ~CorrectionWatcher();
    CorrectionWatcher(const CorrectionWatcher&) = delete;
    CorrectionWatcher& operator=(const CorrectionWatcher&) = delete;

    // Called for every learned pair (the originally dictated word, the correction).
    LearnFn onLearn;

    // Starts watching after a confirmed insertion of `pasted`.
    void begin(const std::string& pasted);
    // Ends the current watch (also when a new dictation starts).
    void stop();
    // Learning was turned off: stop, and forget the chain of corrections and the recent pastes.
    void forget();

    bool locating() const { return retryWork_.active(); }
    bool watching() const { return timer_.active(); }
    const std::vector<std::string>& recentPastes() const { return recentPastes_; }
    const std::map<std::string, std::string>& chain() const { return chain_; }

    // Asks an application to publish its accessibility tree, once per process per run, unless its
    // focus is already a text field. Nothing for no application or this one.
    static void requestAccessibilityTree(platform::Accessibility& ax, const std::optional<platform::RunningApplication>& app,
                                         const LogFn& log);
    static void prepareFrontmostApp(platform::Accessibility& ax, platform::Workspace& workspace, const LogFn& log);

    // Where `pasted` is, searching the focus of the desktop, then the frontmost application's
    // focus and focused window. `anyRoot` tells whether any of them existed.
    static std::optional<Located> locate(platform::Accessibility& ax, platform::Workspace& workspace,
                                         const std::string& pasted, bool* anyRoot = nullptr);

    // How `current` differs from `baseline` with respect to the watched region (in characters).
    static Outcome classify(const Characters& baseline, const Characters& current, std::size_t regionStart,
                            std::size_t regionLen);
    // The originally dictated text behind `from`, or none when it was not dictated recently.
    static std::optional<std::string> source(const std::string& from, const std::vector<std::string>& recentPastes,
                                             const std::map<std::string, std::string>& chain);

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

private:
    void attach();
    void tick();
    void settle(const WordPair& pair);
    std::string appName(int pid, const std::string& fallback) const;

    Services services_;
    Timer timer_;
    platform::AXElement element_;
    Characters baseline_;
    std::size_t regionStart_ = 0;
    std::size_t regionLen_ = 0;
    MonoTime deadline_{0};
    int learns_ = 0;
    int misses_ = 0;
    int attempt_ = 0;
    std::string pendingPasted_;
    Timer retryWork_;  // the next attempt, or the next slice of this one's walk
    class Search;
    std::unique_ptr<Search> search_;
    void continueSearch();
    std::vector<std::string> recentPastes_;  // lower-cased, newest first
    std::string pendingKey_;
    MonoTime pendingSince_{0};
    std::map<std::string, std::string> chain_;  // lower-cased correction -> originally dictated word
};

}  // namespace murmurly
