#include "app/SyncedStores.h"

#include "settings/HistoryStore.h"
#include "text/ReplacementStore.h"
#include "text/VocabularyStore.h"

namespace murmurly {

void SyncedStores::reload(const std::vector<std::string>& kinds) {
    bool rulesOrWords = false;
    for (const auto& kind : kinds) {
        if (kind == "env") {
            // Settings are read from the file at each use; the observers refresh what they keep.
            if (notifications_) notifications_->post(notifications::settingsChanged);
        } else if (kind == "replacements") {
            rules_.load();
            rulesOrWords = true;
        } else if (kind == "vocabulary") {
            (void)words_.reload();
            rulesOrWords = true;
        } else if (kind == "history") {
            history_.reload();  // announces itself
        }
    }
    if (rulesOrWords && notifications_) notifications_->post(notifications::rulesChanged);
}

}  // namespace murmurly
