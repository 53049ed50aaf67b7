#include "text/SpellService.h"

#include "base/Unicode.h"

namespace murmurly {

SpellService::SpellService(platform::SpellChecker& checker, LogFn log)
    : checker_(checker), log_(std::move(log)) {
    if (!log_) log_ = [](const std::string&) {};
}

bool SpellService::answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!answers_) {
        answers_ = checker_.hasMisspelling(kProbeWord, kLanguage);
        if (!*answers_) {
            log_("Auto-learn: the spell service isn't answering, so no Latin corrections will be learned "
                 "this session");
        }
    }
    return *answers_;
}

bool SpellService::isKnownWord(std::string_view word) {
    if (!answers()) return true;
    return !checker_.hasMisspelling(unicode::toLower(word), kLanguage);
}

}  // namespace murmurly
