// Correction learning as the app runs it: the watcher on the fake desktop in virtual time, and
// what a learned pair leaves in the rules and dictionary files.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/CorrectionLearner.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "base/Unicode.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeDesktop.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

using platform::AXRange;
using platform::FakeAccessibility;

class CorrectionLearnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CorrectionWatcher::setIsKnownWord([](std::string_view w) {
            static const std::set<std::string> known = {"today", "iphone", "we", "deploy", "on"};
            return known.count(unicode::toLower(w)) != 0;
        });
        ReplacementStore::Options r;
        r.file = dir.path() / "replacements.json";
        r.keepLearned = [](const std::string&, const std::string&) { return true; };
        rules = std::make_unique<ReplacementStore>(std::move(r));
        VocabularyStore::Options v;
        v.file = dir.path() / "vocabulary.json";
        vocabulary = std::make_unique<VocabularyStore>(std::move(v));
        workspace.frontmost = platform::RunningApplication{pid, "Editor", "editor", false};
        field = ax.makeTextField(pid, platform::kAXTextAreaRole, "", AXRange{0, 0});
        ax.focus(field);
        learner.setOnLearn([this](const std::string& from, const std::string& to) {
            if (auto l = CorrectionLearner::learn(*rules, *vocabulary, from, to)) hud.push_back(l->hud);
        });
    }
    void TearDown() override { CorrectionWatcher::setIsKnownWord({}); }

    std::optional<ReplacementRule> ruleOnDisk(const std::string& from) {
        ReplacementStore::Options r;
        r.file = dir.path() / "replacements.json";
        r.keepLearned = [](const std::string&, const std::string&) { return true; };
        return ReplacementStore(std::move(r)).rule(from);
    }

    inline static int nextPid = 7000;
    int pid = nextPid++;
    test::TempDir dir;
    std::unique_ptr<ReplacementStore> rules;
    std::unique_ptr<VocabularyStore> vocabulary;
    FakeExecutor executor;
    FakeAccessibility ax;
    platform::FakeWorkspace workspace;
    SkippedStore skipped;
    std::vector<std::string> lines;
    CorrectionLearner learner{{executor, ax, workspace, skipped, [this](const std::string& l) { lines.push_back(l); }}};
    std::shared_ptr<platform::FakeElement> field;
    std::vector<std::string> hud;
};

TEST_F(CorrectionLearnerTest, AFixMadeAfterAPasteCorrectsTheNextDictation) {
    const std::string dictated = "We deploy on Kubernetis today";
    field->attributes[platform::kAXValue] = dictated;
    learner.begin(dictated);
    field->attributes[platform::kAXValue] = std::string("We deploy on Kubernetes today");
    executor.advanceBy(seconds(4));

    const auto rule = ruleOnDisk("Kubernetis");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->to, "Kubernetes");
    EXPECT_TRUE(rule->learned);
    EXPECT_FALSE(rule->caseSensitive);
    EXPECT_EQ(rules->apply(dictated), "We deploy on Kubernetes today");
    ASSERT_EQ(hud.size(), 1u);
    EXPECT_EQ(hud[0], "\xE2\x9C\x93 Learned \xE2\x80\x9CKubernetes\xE2\x80\x9D \xE2\x80\x94 added to your Dictionary");
    ASSERT_EQ(vocabulary->words().size(), 1u);
    EXPECT_TRUE(vocabulary->words()[0].autoAdded);
}

TEST_F(CorrectionLearnerTest, WhatALearnedPairChanges) {
    struct Case {
        std::string from;
        std::string to;
        bool caseSensitive;
        std::optional<std::string> hud;
    };
    const std::vector<Case> cases = {
        // capitals only: a case-sensitive rule; the inner capital makes it a dictionary term
        {"iphone", "iPhone", true, "\xE2\x9C\x93 Learned \xE2\x80\x9CiPhone\xE2\x80\x9D \xE2\x80\x94 added to your Dictionary"},
        // the dictionary already holds the word in other capitals: the rule alone is told
        {"Iphone", "IPHONE", true, "\xE2\x9C\x93 Learned \xE2\x80\x9CIphone\xE2\x80\x9D \xE2\x86\x92 \xE2\x80\x9CIPHONE\xE2\x80\x9D"},
        // Chinese: a rule, never a dictionary term
        {"我用威信", "我用微信", false, "\xE2\x9C\x93 Learned \xE2\x80\x9C我用威信\xE2\x80\x9D \xE2\x86\x92 \xE2\x80\x9C我用微信\xE2\x80\x9D"},
        // the same pair again changes nothing and says nothing
        {"我用威信", "我用微信", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        const auto learned = CorrectionLearner::learn(*rules, *vocabulary, c.from, c.to);
        EXPECT_EQ(learned ? std::optional<std::string>(learned->hud) : std::nullopt, c.hud);
        const auto rule = ruleOnDisk(c.from);
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->caseSensitive, c.caseSensitive);
        EXPECT_TRUE(rule->learned);
    }
}

TEST_F(CorrectionLearnerTest, PrepareAsksTheProcessForItsTreeOnce) {
    ax.focus(nullptr);
    ax.appElement(pid)->attributes.erase(platform::kAXFocusedUIElement);
    learner.prepare(pid);
    learner.prepare(pid);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Auto-learn: asked Editor to publish its accessibility tree (needed to see your edits)"});
    EXPECT_TRUE(ax.writes.count(ax.appElement(pid).get()));
}

}  // namespace
}  // namespace murmurly
