#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Unicode.h"
#include "test_support/TempDir.h"
#include "text/ReplacementStore.h"

namespace murmurly {
namespace {

using namespace std::chrono;
using json::Json;

Json ruleJson(const std::string& from, const std::string& to, bool caseSensitive = false, bool learned = false,
              std::int64_t hits = 0) {
    return Json{{"caseSensitive", caseSensitive}, {"created", 100.5}, {"from", from}, {"hits", hits},
                {"id", "ID-" + from},          {"learned", learned}, {"to", to}};
}

class ReplacementStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<ReplacementStore> make(std::function<bool(const std::string&, const std::string&)> keep =
                                               [](const std::string&, const std::string&) { return true; }) {
        ReplacementStore::Options o;
        o.file = file;
        o.notifications = &center;
        o.now = [this] { return now; };
        o.log = [this](const std::string& line) { logged.push_back(line); };
        o.keepLearned = std::move(keep);
        return std::make_unique<ReplacementStore>(std::move(o));
    }
    void writeRules(const Json& rules) {
        ASSERT_TRUE(files::writeFileAtomically(file, json::pretty(Json{{"rules", rules}, {"version", 1}})).ok());
    }
    Json fileJson() { return *json::parse(*files::readFile(file)); }
    int countPosts() {
        int n = 0;
        auto t = center.addObserver(notifications::rulesChanged, [&](const Notification&) { ++n; });
        executor.runUntilIdle();
        return n;
    }

    test::TempDir dir;
    std::filesystem::path file = dir.path() / "replacements.json";
    FakeExecutor executor;
    NotificationCenter center{executor.main()};
    system_clock::time_point now = system_clock::time_point(seconds(978307200 + 5000));
    std::vector<std::string> logged;
};

TEST_F(ReplacementStoreTest, AppliesRulesAsWholeWordsLongestFirstAndChained) {
    using Hits = std::vector<ReplacementStore::Hit>;
    struct Case {
        const char* name;
        Json rules;
        std::string input;
        std::string expected;
        Hits hits;
    };
    const std::vector<Case> cases = {
        {"case-insensitive phrase", Json::array({ruleJson("get hub", "GitHub")}), "Get hub is down, get HUB",
         "GitHub is down, GitHub", Hits{{"get hub", "GitHub", 2}}},
        {"ASCII word boundary", Json::array({ruleJson("i", "I"), ruleJson("GPT", "GPT-4o")}),
         "it hi i GPT4 myGPT gpt_x gpt", "it hi I GPT4 myGPT gpt_x GPT-4o",
         Hits{{"GPT", "GPT-4o", 1}, {"i", "I", 1}}},
        {"non-ASCII neighbours do not block", Json::array({ruleJson("api", "API"), ruleJson("微信", "WeChat")}),
         "éapi 用微信支付", "éAPI 用WeChat支付", Hits{{"api", "API", 1}, {"微信", "WeChat", 1}}},
        {"case-sensitive", Json::array({ruleJson("Go", "Golang", true)}), "go Go GO", "go Golang GO",
         Hits{{"Go", "Golang", 1}}},
        {"longest first", Json::array({ruleJson("York", "Yorkshire"), ruleJson("New York", "NYC")}),
         "New York and York", "NYC and Yorkshire", Hits{{"New York", "NYC", 1}, {"York", "Yorkshire", 1}}},
        {"chaining", Json::array({ruleJson("gh", "GitHub"), ruleJson("git hub repo", "gh repo")}),
         "my git hub repo", "my GitHub repo", Hits{{"git hub repo", "gh repo", 1}, {"gh", "GitHub", 1}}},
        {"leading capital carries over", Json::array({ruleJson("gonna", "going to")}), "Gonna go, gonna stay",
         "Going to go, going to stay", Hits{{"gonna", "going to", 2}}},
        {"no carry-over for case-sensitive rules", Json::array({ruleJson("Gonna", "going to", true)}),
         "Gonna go", "going to go", Hits{{"Gonna", "going to", 1}}},
        {"literal insertion", Json::array({ruleJson("dollar", "$1 \\0 $$")}), "a dollar", "a $1 \\0 $$",
         Hits{{"dollar", "$1 \\0 $$", 1}}},
        {"metacharacters in from",
         Json::array({ruleJson("c++", "C++"), ruleJson("$1", "one dollar"), ruleJson("\\", "backslash"),
                      ruleJson("(", "paren"), ruleJson(".*", "dotstar")}),
         "c++ costs $1 \\ ( .* abc", "C++ costs one dollar backslash paren dotstar abc",
         Hits{{"c++", "C++", 1}, {"$1", "one dollar", 1}, {".*", "dotstar", 1}, {"\\", "backslash", 1},
              {"(", "paren", 1}}},
        {"empty to never fires", Json::array({ruleJson("drop", "")}), "drop it", "drop it", Hits{}},
        {"no match", Json::array({ruleJson("zebra", "Zebra")}), "nothing here", "nothing here", Hits{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRules(c.rules);
        auto store = make();
        auto applied = store->applyCollectingHits(c.input);
        EXPECT_EQ(applied.text, c.expected);
        EXPECT_EQ(applied.fired, c.hits);
        EXPECT_EQ(store->apply(c.input), c.expected);
        EXPECT_EQ(ReplacementStore::applyRules(store->rules(), c.input).text, c.expected);
    }
}

TEST_F(ReplacementStoreTest, HitsAreSavedWithoutNotification) {
    writeRules(Json::array({ruleJson("get hub", "GitHub"), ruleJson("teh", "the")}));
    auto store = make();
    store->applyCollectingHits("get hub and get hub");
    EXPECT_EQ(countPosts(), 0);
    auto j = fileJson();
    EXPECT_EQ(j["rules"][0]["hits"], 2);
    EXPECT_EQ(j["rules"][1]["hits"], 0);
    EXPECT_EQ(j["version"], 1);
    EXPECT_EQ(files::permissions(file), 0600u);

    store->applyCollectingHits("nothing to do");
    EXPECT_EQ(fileJson()["rules"][0]["hits"], 2);
    EXPECT_TRUE(store->upsert("colour", "color", false, false));
    EXPECT_EQ(countPosts(), 1);
}

TEST_F(ReplacementStoreTest, HitCountsGoToTheSaveQueueAndNeverOverwriteANewerSave) {
    writeRules(Json::array({ruleJson("get hub", "GitHub")}));
    ReplacementStore::Options o;
    o.file = file;
    o.keepLearned = [](const std::string&, const std::string&) { return true; };
    o.saveQueue = executor.makeSerialQueue("rules");
    ReplacementStore store(std::move(o));

    // The caller's thread does not write: the counts reach the file when the queue runs.
    EXPECT_EQ(store.applyCollectingHits("get hub").text, "GitHub");
    EXPECT_EQ(fileJson()["rules"][0]["hits"], 0);
    executor.runUntilIdle();
    EXPECT_EQ(fileJson()["rules"][0]["hits"], 1);
    // The store knows that version as its own: nothing is re-read, and the counts go on.
    store.applyCollectingHits("get hub");
    executor.runUntilIdle();
    EXPECT_EQ(fileJson()["rules"][0]["hits"], 2);

    // A count still queued when a rule is added is superseded, not written over the new rule.
    store.applyCollectingHits("get hub");
    ASSERT_TRUE(store.upsert("teh", "the", false, false));
    executor.runUntilIdle();
    auto j = fileJson();
    ASSERT_EQ(j["rules"].size(), 2u);
    EXPECT_EQ(j["rules"][1]["hits"], 3);
}

TEST_F(ReplacementStoreTest, UpsertMatchesExistingRulesByCaseAndNeverClearsLearned) {
    writeRules(Json::array({ruleJson("Teh", "the", false, true, 7)}));
    auto store = make();
    EXPECT_FALSE(store->upsert("teh", "the", false, false));        // same rule ignoring case
    EXPECT_FALSE(store->upsert("  ", "x", false, false));
    EXPECT_FALSE(store->upsert("same", " same\n", false, false));
    EXPECT_EQ(countPosts(), 0);

    EXPECT_TRUE(store->upsert(" teh ", "The", false, false));
    auto rules = store->rules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].id, "ID-Teh");
    EXPECT_EQ(rules[0].from, "Teh");
    EXPECT_EQ(rules[0].to, "The");
    EXPECT_TRUE(rules[0].learned);  // kept although the upsert was a typed one
    EXPECT_EQ(rules[0].hits, 7);
    EXPECT_EQ(countPosts(), 1);

    // A case-sensitive upsert only matches the exact text: "teh" is a new rule at the front.
    EXPECT_TRUE(store->upsert("teh", "the", false, true));
    rules = store->rules();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].from, "teh");
    EXPECT_TRUE(rules[0].caseSensitive);
    EXPECT_FALSE(rules[0].learned);
    EXPECT_EQ(rules[0].hits, 0);
    EXPECT_EQ(rules[0].created, now);
    EXPECT_EQ(rules[0].id.size(), 36u);
    EXPECT_EQ(rules[0].id, unicode::toUpper(rules[0].id));
    EXPECT_EQ(fileJson()["rules"].size(), 2u);
}

TEST_F(ReplacementStoreTest, EditsRemovalsAndUndo) {
    writeRules(Json::array({ruleJson("a1", "A1"), ruleJson("b2", "B2", false, true), ruleJson("c3", "C3")}));
    auto store = make();
    store->update("ID-a1", std::string(" x1 "), std::string("  "));
    store->update("no such id", std::string("zz"), std::nullopt);
    EXPECT_EQ(store->rules()[0].from, "x1");
    EXPECT_EQ(store->rules()[0].to, "A1");
    store->setCaseSensitive("ID-c3", true);
    EXPECT_TRUE(store->rules()[2].caseSensitive);
    ASSERT_TRUE(store->rule("X1"));
    EXPECT_EQ(store->rule("X1")->id, "ID-a1");
    EXPECT_FALSE(store->rule("nothing"));

    const auto before = store->rules();
    store->remove("ID-c3");
    store->removeAllLearned();
    ASSERT_EQ(store->rules().size(), 1u);
    store->restore({before[1], before[2], before[0]});  // a1 is still there: not doubled
    ASSERT_EQ(store->rules().size(), 3u);
    EXPECT_EQ(store->rules()[0].id, "ID-b2");
    EXPECT_EQ(store->rules()[1].id, "ID-c3");
    EXPECT_EQ(store->rules()[2].id, "ID-a1");
    EXPECT_EQ(countPosts(), 5);  // update, case, remove, removeAllLearned, restore
    store->restore(before);      // nothing missing: nothing saved
    EXPECT_EQ(countPosts(), 0);
}

TEST_F(ReplacementStoreTest, ReadsBothLayoutsLenientlyAndWritesTheObjectForm) {
    ASSERT_TRUE(files::writeFileAtomically(file, R"([
        {"from": "teh", "to": "the", "hits": 3, "learned": true, "id": "OLD-ID", "created": 10},
        {"from": "colour", "to": "color", "id": 42, "hits": "many", "caseSensitive": "yes"},
        {},
        {"from": "far", "to": "off", "created": -1e300}
    ])").ok());
    auto store = make();
    auto rules = store->rules();
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[3].created, now);  // a date the clock cannot hold counts as ill-typed
    EXPECT_EQ(rules[0].id, "OLD-ID");
    EXPECT_EQ(rules[0].hits, 3);
    EXPECT_TRUE(rules[0].learned);
    EXPECT_EQ(rules[0].created, dates::fromReferenceSeconds(10));
    EXPECT_EQ(rules[1].id.size(), 36u);  // ill-typed id: a fresh one
    EXPECT_EQ(rules[1].hits, 0);
    EXPECT_FALSE(rules[1].caseSensitive);
    EXPECT_EQ(rules[1].created, now);
    EXPECT_EQ(rules[2].from, "");
    EXPECT_EQ(rules[2].to, "");

    store->save(false);
    auto j = fileJson();
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["version"], 1);
    ASSERT_EQ(j["rules"].size(), 4u);
    EXPECT_EQ(j["rules"][0],
              (Json{{"caseSensitive", false}, {"created", 10.0}, {"from", "teh"}, {"hits", 3}, {"id", "OLD-ID"},
                    {"learned", true}, {"to", "the"}}));
    // Sorted keys, pretty-printed.
    const std::string text = *files::readFile(file);
    EXPECT_LT(text.find("\"rules\""), text.find("\"version\""));
    EXPECT_NE(text.find("\n  "), std::string::npos);
}

TEST_F(ReplacementStoreTest, PicksUpEditsByAnotherProcessEvenWithinTheSameClockTick) {
    writeRules(Json::array({ruleJson("one", "1")}));
    auto store = make();
    EXPECT_EQ(store->apply("one two"), "1 two");
    const auto firstStamp = store->lastLoadedModified();
    ASSERT_TRUE(firstStamp);

    // Another process replaces the file; give it the very same modification time to stand for two
    // saves inside one tick of the file-system clock.
    writeRules(Json::array({ruleJson("two", "2")}));
    const auto since = firstStamp->time_since_epoch();
    const auto secs = duration_cast<std::chrono::seconds>(since);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(secs.count());
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(duration_cast<nanoseconds>(since - secs).count());
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(store->apply("one two"), "one 2");

    // A later edit through another store instance (the rules pane of another copy).
    auto other = make();
    EXPECT_TRUE(other->upsert("three", "3", false, false));
    EXPECT_EQ(store->apply("one two three"), "one 2 3");
    EXPECT_TRUE(store->upsert("four", "4", false, false));
    other->syncFromDisk();
    EXPECT_EQ(other->rules().size(), 3u);

    // load() re-reads even when nothing changed; a deleted file keeps the list.
    std::filesystem::remove(file);
    store->load();
    EXPECT_EQ(store->rules().size(), 3u);
}

TEST_F(ReplacementStoreTest, AnUnreadableFileIsSetAsideBeforeItIsReplaced) {
    ASSERT_TRUE(files::writeFileAtomically(file, "{ not json").ok());
    auto store = make();
    EXPECT_TRUE(store->rules().empty());
    EXPECT_TRUE(store->fileUnreadable());
    EXPECT_EQ(store->apply("text"), "text");
    EXPECT_EQ(*files::readFile(file), "{ not json");  // reading alone never touches it

    EXPECT_TRUE(store->upsert("teh", "the", false, false));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Replacements: could not read replacements.json; kept it as replacements.json.unreadable-"),
              std::string::npos);
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().find(".unreadable-") != std::string::npos) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(*files::readFile(aside[0]), "{ not json");
    EXPECT_EQ(fileJson()["rules"].size(), 1u);

    // An object without its version is unreadable too, and a later good file is read again.
    ASSERT_TRUE(files::writeFileAtomically(file, R"({"rules": []})").ok());
    store->syncFromDisk();
    EXPECT_EQ(store->rules().size(), 1u);
    EXPECT_TRUE(store->fileUnreadable());
    writeRules(Json::array());
    store->syncFromDisk();
    EXPECT_TRUE(store->rules().empty());
    EXPECT_FALSE(store->fileUnreadable());
}

TEST_F(ReplacementStoreTest, StartUpDropsLearnedRulesThatWouldNotBeLearnedToday) {
    writeRules(Json::array({ruleJson("keep", "Keep", false, true), ruleJson("stale", "house", false, true),
                            ruleJson("typed", "house"), ruleJson("old", "house", false, true)}));
    auto store = make([](const std::string&, const std::string& to) { return to != "house"; });
    auto rules = store->rules();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].from, "keep");
    EXPECT_EQ(rules[1].from, "typed");  // typed rules are never pruned
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0],
              "Replacements: dropped 2 learned rule(s) that today's rules would not have created \xE2\x80\x94 2 left");
    EXPECT_EQ(fileJson()["rules"].size(), 2u);
    EXPECT_EQ(countPosts(), 0);
}

TEST_F(ReplacementStoreTest, HostileTextAndRulesNeitherCrashNorMisfire) {
    writeRules(Json::array({ruleJson("$1", "X"), ruleJson("\\", "Y"), ruleJson("a", "b"), ruleJson("\\E.*", "Z")}));
    auto store = make();
    const std::string input = "\xFF$1 \\ a \xED\xA0\x80 \\E.* \\E...";
    const auto applied = store->applyCollectingHits(input);
    EXPECT_TRUE(unicode::isValidUtf8(applied.text));
    EXPECT_EQ(applied.text, "\xEF\xBF\xBDX Y b \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD Z \\E...");

    std::string huge;
    for (int i = 0; i < 50000; ++i) huge += "a $1 word ";
    const auto big = store->applyCollectingHits(huge);
    EXPECT_EQ(big.fired.size(), 2u);
    EXPECT_EQ(big.text.find("$1"), std::string::npos);

    // A hit count at the top of its range in the file stays there instead of wrapping.
    writeRules(Json::array({ruleJson("teh", "the", false, false, std::numeric_limits<std::int64_t>::max())}));
    store->syncFromDisk();
    EXPECT_EQ(store->apply("teh teh"), "the the");
    EXPECT_EQ(fileJson()["rules"][0]["hits"], std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace murmurly
