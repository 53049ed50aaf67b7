#include <gtest/gtest.h>

#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "settings/HistoryStore.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

using namespace std::chrono;

class HistoryStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<HistoryStore> make() {
        HistoryStore::Options o;
        o.file = file;
        o.notifications = &center;
        o.now = [this] { return now; };
        o.log = [this](const std::string& line) { logged.push_back(line); };
        return std::make_unique<HistoryStore>(std::move(o));
    }
    json::Json fileJson() { return *json::parse(*files::readFile(file)); }
    int countPosts() {
        int n = 0;
        auto t = center.addObserver(notifications::historyChanged, [&](const Notification&) { ++n; });
        executor.runUntilIdle();
        return n;
    }

    test::TempDir dir;
    std::filesystem::path file = dir.path() / "history.json";
    FakeExecutor executor;
    NotificationCenter center{executor.main()};
    system_clock::time_point now = system_clock::time_point(seconds(978307200 + 1000)) + milliseconds(250);
    std::vector<std::string> logged;
};

TEST_F(HistoryStoreTest, AddsNewestFirstAndCapsAt200) {
    auto store = make();
    for (int i = 1; i <= 201; ++i) {
        now += seconds(1);
        store->add("entry " + std::to_string(i), 1.5, "openai/gpt-transcribe");
    }
    ASSERT_EQ(store->entries().size(), 200u);
    EXPECT_EQ(store->entries().front().text, "entry 201");
    EXPECT_EQ(store->entries().back().text, "entry 2");
    auto j = fileJson();
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 200u);
    EXPECT_EQ(j[0]["text"], "entry 201");
    EXPECT_DOUBLE_EQ(j[0]["date"].get<double>(), 1201.25);
    EXPECT_EQ(j[0]["model"], "openai/gpt-transcribe");
    EXPECT_EQ(files::permissions(file), 0600u);

    auto reopened = make();
    ASSERT_EQ(reopened->entries().size(), 200u);
    EXPECT_EQ(reopened->entries()[0].date, store->entries()[0].date);
}

TEST_F(HistoryStoreTest, DecodingIsLenientAboutDateAndStrictAboutTheRest) {
    struct Case {
        const char* content;
        bool readable;
    };
    const Case cases[] = {
        {R"([{"text":"a","seconds":1,"model":"m","date":5.5}])", true},
        {R"([{"text":"a","seconds":1,"model":"m"}])", true},
        {R"([{"text":"a","seconds":1,"model":"m","extra":true}])", true},
        {R"([{"text":"a","seconds":1,"model":"m","date":1e300}])", true},  // clamped, not UB
        {R"([])", true},
        {R"([{"text":"a","seconds":1}])", false},
        {R"([{"text":"a","seconds":"1","model":"m"}])", false},
        {R"([{"text":"a","seconds":1,"model":"m","date":"yesterday"}])", false},
        {R"([{"text":"a","seconds":1,"model":"m"}, 7])", false},
        {R"({"text":"a"})", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        auto r = HistoryStore::decode(c.content, now);
        EXPECT_EQ(r.ok(), c.readable) << c.content;
    }
    auto noDate = HistoryStore::decode(R"([{"text":"a","seconds":1,"model":"m"}])", now);
    EXPECT_EQ(noDate->at(0).date, now);
    auto dated = HistoryStore::decode(R"([{"text":"a","seconds":1,"model":"m","date":5.5}])", now);
    EXPECT_EQ(dated->at(0).date, system_clock::time_point(seconds(978307205)) + milliseconds(500));
}

TEST_F(HistoryStoreTest, UnreadableFileIsSetAsideBeforeTheNextSaveNotOverwritten) {
    const std::string corrupt = R"([{"text":"precious","seconds":3}])";  // no "model": unreadable
    ASSERT_TRUE(files::writeFileAtomically(file, corrupt));
    auto store = make();
    EXPECT_TRUE(store->entries().empty());
    EXPECT_EQ(*files::readFile(file), corrupt) << "nothing is written at start";

    store->add("new", 1, "m");
    ASSERT_EQ(fileJson().size(), 1u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("History: could not read history.json; kept it as history.json.unreadable-"),
              std::string::npos);
    std::string asideName = logged[0].substr(logged[0].find("kept it as ") + 11);
    EXPECT_EQ(*files::readFile(dir.path() / asideName), corrupt);

    store->add("newer", 1, "m");
    EXPECT_EQ(logged.size(), 1u) << "set aside once";
}

TEST_F(HistoryStoreTest, ClearWritesAnEmptyArrayAndReloadKeepsEntriesOnFailure) {
    auto store = make();
    store->add("one", 1, "m");
    EXPECT_EQ(countPosts(), 1);
    store->clear();
    EXPECT_EQ(countPosts(), 1);
    EXPECT_EQ(fileJson(), json::Json::array());

    store->add("kept", 2, "m");
    executor.runUntilIdle();
    ASSERT_TRUE(files::writeFileAtomically(file, "{broken"));
    store->reload();
    EXPECT_EQ(countPosts(), 1) << "reload posts even when it fails";
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(store->entries()[0].text, "kept");

    ASSERT_TRUE(files::writeFileAtomically(file, R"([{"text":"synced","seconds":4,"model":"x","date":1}])"));
    store->reload();
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(store->entries()[0].text, "synced");
}

TEST_F(HistoryStoreTest, MissingFileStartsEmptyWithoutSettingAnythingAside) {
    auto store = make();
    EXPECT_TRUE(store->entries().empty());
    store->add("first", 0.5, "m");
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(fileJson().size(), 1u);
}

}  // namespace
}  // namespace murmurly
