// After a sync rewrote files behind the stores' backs, the stores named hold what the files hold
// and the change is announced; kinds not named are left alone.

#include <gtest/gtest.h>

#include "app/SyncedStores.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "settings/HistoryStore.h"
#include "test_support/TempDir.h"
#include "text/ReplacementStore.h"
#include "text/VocabularyStore.h"

namespace murmurly {
namespace {

TEST(SyncedStoresTest, NamedStoresReReadTheirFilesAndAnnounceIt) {
    test::TempDir dir;
    FakeExecutor executor;
    NotificationCenter center(executor.main());
    ReplacementStore::Options ro;
    ro.file = dir.path() / "replacements.json";
    ReplacementStore rules(std::move(ro));
    VocabularyStore::Options vo;
    vo.file = dir.path() / "vocabulary.json";
    VocabularyStore words(std::move(vo));
    HistoryStore::Options ho;
    ho.file = dir.path() / "history.json";
    ho.notifications = &center;
    HistoryStore history(std::move(ho));
    ASSERT_TRUE(rules.rules().empty() && words.words().empty() && history.entries().empty());

    std::vector<std::string> seen;
    std::vector<NotificationCenter::Token> tokens;
    for (const char* name : {notifications::settingsChanged, notifications::rulesChanged, notifications::historyChanged}) {
        tokens.push_back(center.addObserver(name, [&seen](const Notification& n) { seen.push_back(n.name); }));
    }

    ASSERT_TRUE(files::writeFileAtomically(dir.path() / "replacements.json",
                                           R"({"version":1,"rules":[{"id":"1","from":"teh","to":"the"}]})")
                    .ok());
    ASSERT_TRUE(files::writeFileAtomically(dir.path() / "vocabulary.json", R"([{"id":"w","text":"Kubernetes","created":800000000}])").ok());
    ASSERT_TRUE(files::writeFileAtomically(dir.path() / "history.json",
                                           R"([{"date":800000000,"text":"from the other computer","seconds":2,"model":"m"}])")
                    .ok());

    SyncedStores stores(rules, words, history, &center);
    stores.reload({"history"});
    executor.runUntilIdle();
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.entries()[0].text, "from the other computer");
    EXPECT_TRUE(rules.rules().empty());  // not named, not read
    EXPECT_EQ(seen, std::vector<std::string>{notifications::historyChanged});

    seen.clear();
    stores.reload({"env", "replacements", "vocabulary"});
    executor.runUntilIdle();
    ASSERT_EQ(rules.rules().size(), 1u);
    EXPECT_EQ(rules.rules()[0].to, "the");
    ASSERT_EQ(words.words().size(), 1u);
    EXPECT_EQ(words.words()[0].text, "Kubernetes");
    EXPECT_EQ(seen, (std::vector<std::string>{notifications::settingsChanged, notifications::rulesChanged}));
}

}  // namespace
}  // namespace murmurly
