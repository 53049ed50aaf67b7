#pragma once
// Known words for correction learning, through the desktop's spell checker. Whether the checker
// answers at all is decided once, with a nonsense word: a checker that finds nothing wrong with
// it has no dictionary, and then every word counts as known so that no Latin correction is learned
// from guesswork.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/Log.h"
#include "platform/SpellChecker.h"

namespace murmurly {

class SpellService {
public:
    static constexpr const char* kLanguage = "en";
    static constexpr const char* kProbeWord = "zzqxwv";

    SpellService(platform::SpellChecker& checker, LogFn log);

    // Asks about the probe word on first use only; logs once when the checker does not answer.
    bool answers();
    // The lower-cased word has no misspelling (every word, when the checker does not answer).
    bool isKnownWord(std::string_view word);

private:
    platform::SpellChecker& checker_;
    LogFn log_;
    std::mutex mutex_;
    std::optional<bool> answers_;
};

}  // namespace murmurly
