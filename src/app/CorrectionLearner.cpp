#include "app/CorrectionLearner.h"

#include "base/Unicode.h"
#include "text/Glossary.h"

namespace murmurly {

CorrectionLearner::CorrectionLearner(Services services)
    : services_(services),
      watcher_({services.executor, services.accessibility, services.workspace, services.skipped, services.log}) {}

void CorrectionLearner::prepare(int pid) {
    // The controller names the process; the name for the log line comes from the workspace.
    std::optional<platform::RunningApplication> app = services_.workspace.frontmostApplication();
    if (!app || app->pid != pid) app = platform::RunningApplication{pid, {}, {}, false};
    CorrectionWatcher::requestAccessibilityTree(services_.accessibility, app, services_.log);
}

std::optional<CorrectionLearner::Learned> CorrectionLearner::learn(ReplacementStore& rules, VocabularyStore& vocabulary,
                                                                   const std::string& from, const std::string& to) {
    const bool capitalsOnly = unicode::toLower(from) == unicode::toLower(to);
    const bool ruleChanged = rules.upsert(from, to, true, capitalsOnly);
    std::optional<std::string> term =
        Glossary::dictionaryTerm(from, to, [](std::string_view w) { return CorrectionWatcher::isKnownWord(w); });
    if (term && !vocabulary.addLearned(*term)) term.reset();
    if (term) {
        return Learned{"Learned correction: " + from + " -> " + to + "; \xE2\x80\x9C" + *term +
                           "\xE2\x80\x9D auto-added to the Dictionary",
                       "\xE2\x9C\x93 Learned \xE2\x80\x9C" + *term + "\xE2\x80\x9D \xE2\x80\x94 added to your Dictionary"};
    }
    if (!ruleChanged) return std::nullopt;
    return Learned{"Learned correction: " + from + " -> " + to,
                   "\xE2\x9C\x93 Learned \xE2\x80\x9C" + from + "\xE2\x80\x9D \xE2\x86\x92 \xE2\x80\x9C" + to + "\xE2\x80\x9D"};
}

}  // namespace murmurly
