#pragma once
// After the sync engine rewrote synchronised files: the stores that own them re-read them and
// announce the change (main queue).

#include <string>
#include <vector>

#include "base/NotificationCenter.h"

namespace murmurly {

class HistoryStore;
class ReplacementStore;
class VocabularyStore;

class SyncedStores {
public:
    SyncedStores(ReplacementStore& rules, VocabularyStore& words, HistoryStore& history, NotificationCenter* notifications)
        : rules_(rules), words_(words), history_(history), notifications_(notifications) {}
    // Kinds as the sync engine names them: "env", "replacements", "vocabulary", "history".
    void reload(const std::vector<std::string>& kinds);

private:
    ReplacementStore& rules_;
    VocabularyStore& words_;
    HistoryStore& history_;
    NotificationCenter* notifications_;
};

}  // namespace murmurly
