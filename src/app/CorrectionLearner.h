#pragma once
// Correction learning for the app: the watcher behind the controller's CorrectionLearning, and
// what a learned pair changes (the rule, the dictionary word) with the line and HUD text that say
// so. The controller shows the text and flashes the pill.
//
// Main thread only.

#include <optional>
#include <string>

#include "app/CorrectionLearning.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "text/CorrectionWatcher.h"
#include "text/ReplacementStore.h"
#include "text/SkippedStore.h"
#include "text/VocabularyStore.h"

namespace murmurly {

class CorrectionLearner : public CorrectionLearning {
public:
    // How long the HUD tells of a learned pair.
    static constexpr double learnedHudSeconds = 2.6;

    struct Services {
        Executor& executor;
        platform::Accessibility& accessibility;
        platform::Workspace& workspace;
        SkippedStore& skipped;
        LogFn log;
    };

    explicit CorrectionLearner(Services services);

    // Every learned pair goes here (the controller's `learned`).
    void setOnLearn(CorrectionWatcher::LearnFn onLearn) { watcher_.onLearn = std::move(onLearn); }
    // A confirmed paste: watch the field for the user's fixes.
    void begin(const std::string& pasted) override { watcher_.begin(pasted); }

    void stop() override { watcher_.stop(); }
    void prepare(int pid) override;
    void forget() override { watcher_.forget(); }

    CorrectionWatcher& watcher() { return watcher_; }

    struct Learned {
        std::string logLine;
        std::string hud;
    };
    // Upserts the learned rule (case-sensitive exactly when only the capitals changed) and adds
    // the dictionary term the pair names. None when neither changed anything.
    static std::optional<Learned> learn(ReplacementStore& rules, VocabularyStore& vocabulary, const std::string& from,
                                        const std::string& to);

private:
    Services services_;
    CorrectionWatcher watcher_;
};

}  // namespace murmurly
