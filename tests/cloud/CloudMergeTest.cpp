// The merge rules of the four synchronised files, as tables of local/remote/expected texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "cloud/CloudMerge.h"

namespace murmurly {
namespace {

using nlohmann::json;

struct TextCase {
    const char* name;
    const char* local;
    const char* remote;
    const char* expected;
};

TEST(CloudMergeTest, EnvKeepsTheLocalLayoutAndTakesNonEmptyRemoteValues) {
    const TextCase cases[] = {
        {"remote value wins", "A=1\n", "A=2\n", "A=2\n"},
        {"empty remote never clears", "A=1\n", "A=\n", "A=1\n"},
        {"remote-only key after the last non-empty line", "A=1\n\n\n", "B=3\n", "A=1\nB=3\n"},
        {"comment stays in place", "# mine\nA=1\n# end\n", "A=2\n# theirs\n", "# mine\nA=2\n# end\n"},
        {"repeated remote key: last value, first position", "X=0\n", "B=1\nC=2\nB=9\n", "X=0\nB=9\nC=2\n"},
        {"unrecognised local lines copied untrimmed", "  junk line\n A = 1 \n", "A=1\n", "  junk line\n A = 1 \n"},
        {"trimmed key and value", " A = 1 \n", "A= 2 \n", "A=2\n"},
        {"empty key copied", "=v\n", "=w\n", "=v\n"},
        {"one final line feed", "A=1", "", "A=1\n"},
        {"both empty", "", "", "\n"},
        {"comment with equals is not an assignment", "#A=1\n", "A=2\n", "#A=1\nA=2\n"},
        {"value with equals", "URL=a\n", "URL=http://x/?a=b\n", "URL=http://x/?a=b\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudMerge::env(c.local, c.remote), c.expected) << c.name;
        EXPECT_EQ(CloudMerge::merge("env", c.local, c.remote), c.expected) << c.name;
    }
}

json rule(const std::string& from, const std::string& to) { return {{"from", from}, {"to", to}, {"id", from + to}}; }

TEST(CloudMergeTest, ReplacementsByFromIgnoringCaseRemoteFirst) {
    const json local = {{"version", 1}, {"rules", {rule("teh", "tea"), rule("mine", "MINE"), rule("MINE", "x")}}};
    const json remote = json::array({rule("Teh", "the"), rule("b", "B")});  // a bare array is accepted
    const auto merged = CloudMerge::replacements(local.dump(), remote.dump());
    ASSERT_TRUE(merged);
    const json out = json::parse(*merged);
    EXPECT_EQ(out["version"], 1);
    ASSERT_EQ(out["rules"].size(), 3u);
    EXPECT_EQ(out["rules"][0], rule("Teh", "the"));
    EXPECT_EQ(out["rules"][1], rule("b", "B"));
    EXPECT_EQ(out["rules"][2], rule("mine", "MINE"));
    // Pretty-printed with sorted keys.
    EXPECT_EQ(*merged, out.dump(2) + "\n");

    // A local rule without a string "from" is dropped.
    const json odd = json::array({json{{"from", 3}}, rule("z", "Z")});
    const json kept = json::parse(*CloudMerge::replacements(odd.dump(), "[]"));
    EXPECT_EQ(kept["rules"], json::array({rule("z", "Z")}));
}

TEST(CloudMergeTest, MalformedSidesKeepTheLocalText) {
    const std::string goodRules = R"({"rules":[{"from":"a","to":"b"}],"version":1})";
    const std::string goodList = R"([{"text":"Kubernetes","date":1}])";
    struct Case {
        const char* kind;
        std::string local;
        std::string remote;
    };
    const Case cases[] = {
        {"replacements", goodRules, "not json"},
        {"replacements", goodRules, R"({"rules":{"a":1}})"},
        {"replacements", goodRules, R"([1,2])"},
        {"replacements", "{", goodRules},
        {"vocabulary", goodList, "garbage"},
        {"vocabulary", goodList, R"({"text":"x"})"},
        {"vocabulary", goodList, R"([{"text":"a"}, "b"])"},
        {"history", goodList, "\xFF\xFE"},
        {"history", goodList, R"({"entries":[]})"},
        {"history", "", goodList},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudMerge::merge(c.kind, c.local, c.remote), c.local) << c.kind << " / " << c.remote;
    }
    EXPECT_FALSE(CloudMerge::vocabulary(goodList, "nope"));
    EXPECT_EQ(CloudMerge::merge("skipped", "local", "remote"), "remote");
}

TEST(CloudMergeTest, VocabularyByTextIgnoringCase) {
    const json local = json::array({{{"text", "kubectl"}, {"id", "l1"}}, {{"text", "Murmurly"}}, {{"id", "no text"}}});
    const json remote = json::array({{{"text", "KUBECTL"}, {"id", "r1"}}});
    const json out = json::parse(CloudMerge::merge("vocabulary", local.dump(), remote.dump()));
    EXPECT_EQ(out, json::array({{{"text", "KUBECTL"}, {"id", "r1"}}, {{"text", "Murmurly"}}}));
}

json entry(double date, const std::string& text) { return {{"date", date}, {"text", text}, {"id", text}}; }

TEST(CloudMergeTest, HistoryUnionNewestFirstCappedAt200) {
    json remote = json::array();
    json local = json::array();
    std::vector<double> all;
    for (int i = 0; i < 150; ++i) {
        remote.push_back(entry(1000 + 2 * i, "r" + std::to_string(i)));
        all.push_back(1000 + 2 * i);
    }
    for (int i = 0; i < 100; ++i) {
        local.push_back(entry(1001 + 2 * i, "l" + std::to_string(i)));
        all.push_back(1001 + 2 * i);
    }
    std::sort(all.begin(), all.end(), std::greater<>());
    all.resize(200);
    const json out = json::parse(CloudMerge::merge("history", local.dump(), remote.dump()));
    std::vector<double> dates;
    for (const auto& e : out) dates.push_back(e["date"].get<double>());
    EXPECT_EQ(dates, all);
}

TEST(CloudMergeTest, HistoryIdentityStableOrderAndEntriesWithoutIdentity) {
    const json remote = json::array({entry(5, "same"), entry(7, "b"), json{{"text", "no date"}}, entry(7, "a")});
    const json local = json::array({entry(5.0, "same"), entry(6, "mine"), json{{"date", 9}}, entry(7, "a")});
    const json out = json::parse(CloudMerge::merge("history", local.dump(), remote.dump()));
    std::vector<std::string> texts;
    for (const auto& e : out) texts.push_back(e.value("text", std::string("?")));
    // Equal dates keep their order (remote "b" before remote "a"); the remote entry without a date
    // stays and sorts as date 0; the local one without text has no identity and goes; the shared
    // entry occurs once.
    EXPECT_EQ(texts, (std::vector<std::string>{"b", "a", "mine", "same", "no date"}));

    // The cap from the caller.
    const auto capped = CloudMerge::history(local.dump(), remote.dump(), 2);
    ASSERT_TRUE(capped);
    EXPECT_EQ(json::parse(*capped).size(), 2u);
}

}  // namespace
}  // namespace murmurly
