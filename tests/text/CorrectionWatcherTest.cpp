#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/FakeExecutor.h"
#include "base/Unicode.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeDesktop.h"
#include "text/CorrectionWatcher.h"
#include "text/SkippedStore.h"

namespace murmurly {
namespace {

using platform::AXElement;
using platform::AXRange;
using platform::FakeAccessibility;
using platform::FakeElement;
using Kind = CorrectionWatcher::Outcome::Kind;
using Pair = CorrectionWatcher::WordPair;

CorrectionWatcher::Outcome classifyText(const std::string& baseline, const std::string& current) {
    const auto b = unicode::characters(baseline);
    return CorrectionWatcher::classify(b, unicode::characters(current), 0, b.size());
}

TEST(CorrectionClassify, OutcomesOfEditsToTheWholeFieldRegion) {
    struct Case {
        std::string baseline;
        std::string current;
        Kind kind;
        std::optional<Pair> pair;
    };
    const std::vector<Case> cases = {
        {"We deploy on Kubernetis today", "We deploy on Kubernetis today", Kind::unchanged, std::nullopt},
        // typing after the text, or before it
        {"We deploy on Kubernetis today", "We deploy on Kubernetis today. Next", Kind::outside, std::nullopt},
        {"We deploy", "Hi. We deploy", Kind::outside, std::nullopt},
        // cleared, or rewritten from scratch at 9+ characters
        {"We deploy on Kubernetis today", "", Kind::wholesale, std::nullopt},
        {"We deploy on Kubernetis today", "Something else", Kind::wholesale, std::nullopt},
        // under 9 characters a full rewrite is still an inside edit, judged later
        {"hi there", "yo", Kind::inside, std::nullopt},
        // one word changed inside: the whole word is named, not just the edited letters
        {"We deploy on Kubernetis today", "We deploy on Kubernetes today", Kind::inside, Pair{"Kubernetis", "Kubernetes"}},
        {"ask get hub now", "ask github now", Kind::inside, std::nullopt},  // two words became one
        {"call jon smith now", "call John Smith now", Kind::inside, std::nullopt},  // two words changed
        {"use the iphone app", "use the iPhone app", Kind::inside, Pair{"iphone", "iPhone"}},
        {"it's dont worry", "it's don't worry", Kind::inside, Pair{"dont", "don't"}},
        {"a word inserted here", "a word newly inserted here", Kind::inside, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseline + " -> " + c.current);
        const auto outcome = classifyText(c.baseline, c.current);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.pair, c.pair);
    }
}

TEST(CorrectionClassify, RegionAndKey) {
    const auto base = unicode::characters("old words. pasted text here");
    // The region is "pasted text here" (11..27); an edit before it shifts nothing, after it too.
    auto before = CorrectionWatcher::classify(base, unicode::characters("odd words. pasted text here"), 11, 16);
    EXPECT_EQ(before.kind, Kind::outside);
    EXPECT_EQ(before.shift, 0);
    auto after = CorrectionWatcher::classify(base, unicode::characters("old words. pasted text here!!"), 0, 10);
    EXPECT_EQ(after.kind, Kind::outside);
    EXPECT_EQ(after.shift, 0);
    auto shifted = CorrectionWatcher::classify(base, unicode::characters("new old words. pasted text here"), 11, 16);
    EXPECT_EQ(shifted.kind, Kind::outside);
    EXPECT_EQ(shifted.shift, 4);
    // The key names where the edit is and what it typed, so a still-changing edit changes it.
    auto inside = CorrectionWatcher::classify(base, unicode::characters("old words. posted text here"), 11, 16);
    EXPECT_EQ(inside.kind, Kind::inside);
    EXPECT_EQ(inside.key, "12|13|o");
    EXPECT_EQ(inside.pair, (Pair{"pasted", "posted"}));
    auto further = CorrectionWatcher::classify(base, unicode::characters("old words. poosted text here"), 11, 16);
    EXPECT_NE(further.key, inside.key);
}

TEST(CorrectionClassify, ChineseSpansAreWidenedToFourCharacters) {
    struct Case {
        std::string baseline;
        std::string current;
        std::optional<Pair> pair;
    };
    const std::vector<Case> cases = {
        // one character fixed: one on each side, then one more to the left
        {"我用微信支付了", "我用威信支付了", Pair{"我用微信", "我用威信"}},
        // two characters fixed: only to the left, since both sides would make five
        {"今天我用微信支付", "今天我用威心支付", Pair{"我用微信", "我用威心"}},
        // at the start of the text only the right side can grow, then widening stops
        {"微信支付", "威信支付", Pair{"微信", "威信"}},
        // three characters (two fixed around one kept) need one more on the left
        {"请打开支付宝钱包", "请打开支付保钱吧", Pair{"付宝钱包", "付保钱吧"}},
        // mixed text: the Latin word next to the Chinese edit belongs to the span
        {"用hello微信", "用hello威信", Pair{"hello微", "hello威"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseline + " -> " + c.current);
        const auto outcome = classifyText(c.baseline, c.current);
        EXPECT_EQ(outcome.kind, Kind::inside);
        EXPECT_EQ(outcome.pair, c.pair);
    }
    // A span over eight characters is refused as a phrase when judged.
    const auto phrase = classifyText("开始一二三四五六七八九结束", "开始壹贰叁肆伍陆柒捌玖结束");
    ASSERT_TRUE(phrase.pair);
    EXPECT_EQ(CorrectionWatcher::implausibleReason(phrase.pair->from, phrase.pair->to),
              "a whole phrase, not a term \xE2\x80\x94 it would never recur");
}

TEST(CorrectionClassify, SourceFollowsTheChainOfCorrections) {
    const std::vector<std::string> pastes = {"we use kubernetis"};
    std::map<std::string, std::string> chain;
    EXPECT_EQ(CorrectionWatcher::source("Kubernetis", pastes, chain), "Kubernetis");
    EXPECT_EQ(CorrectionWatcher::source("Kubernetes", pastes, chain), std::nullopt);
    chain["kubernetez"] = "Kubernetis";
    EXPECT_EQ(CorrectionWatcher::source("Kubernetez", pastes, chain), "Kubernetis");
}

TEST(SkippedStoreTest, RecordsOncePerPairNewestFirstUpToTheCap) {
    FakeExecutor executor;
    NotificationCenter center(executor.main());
    int posts = 0;
    auto token = center.addObserver(notifications::skippedChanged, [&](const Notification&) { ++posts; });
    SkippedStore store(SkippedStore::Options{&center, {}});
    store.record("a", "b", "one");
    store.record("c", "d", "two");
    store.record("a", "b", "three");
    ASSERT_EQ(store.entries().size(), 2u);
    EXPECT_EQ(store.entries()[0].from, "a");
    EXPECT_EQ(store.entries()[0].reason, "three");
    for (int i = 0; i < 30; ++i) store.record("w" + std::to_string(i), "x", "r");
    EXPECT_EQ(store.entries().size(), SkippedStore::cap);
    EXPECT_EQ(store.entries()[0].from, "w29");
    store.remove("w29", "x");
    EXPECT_EQ(store.entries()[0].from, "w28");
    executor.runUntilIdle();
    EXPECT_EQ(posts, 34);
}

// A desktop with one application whose window holds a text area, in virtual time.
class CorrectionWatch : public ::testing::Test {
protected:
    static constexpr int kPid = 4242;
    static constexpr const char* kPasted = "We deploy on Kubernetis today";

    void SetUp() override {
        CorrectionWatcher::setIsKnownWord([](std::string_view w) {
            static const std::set<std::string> known = {"house", "today", "tomorrow"};
            return known.count(unicode::toLower(w)) != 0;
        });
        workspace.frontmost = platform::RunningApplication{pid, "Editor", "editor", false};
        window = ax.makeElement(pid, platform::kAXWindowRole);
        field = ax.makeTextField(pid, platform::kAXTextAreaRole, "", AXRange{0, 0}, window);
        window->attributes[platform::kAXChildren] = std::vector<AXElement>{FakeAccessibility::handle(field)};
        ax.appElement(pid)->attributes[platform::kAXFocusedWindow] = FakeAccessibility::handle(window);
        ax.focus(field);
        watcher.onLearn = [this](const std::string& from, const std::string& to) { learned.push_back({from, to}); };
    }
    void TearDown() override { CorrectionWatcher::setIsKnownWord({}); }

    void setText(const std::string& text) { field->attributes[platform::kAXValue] = text; }
    // Pastes, then lets the watcher attach.
    void paste(const std::string& text) {
        setText(text);
        watcher.begin(text);
    }
    void wait(double s) { executor.advanceBy(seconds(s)); }
    bool logged(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Each test its own process: the tree request is once per process for the whole run.
    inline static int nextPid = 5000;
    int pid = nextPid++;
    FakeExecutor executor;
    FakeAccessibility ax;
    platform::FakeWorkspace workspace;
    SkippedStore skipped;
    std::vector<std::string> lines;
    CorrectionWatcher watcher{{executor, ax, workspace, skipped, [this](const std::string& l) { lines.push_back(l); }}};
    std::shared_ptr<FakeElement> window;
    std::shared_ptr<FakeElement> field;
    std::vector<Pair> learned;
};

TEST_F(CorrectionWatch, AFixedWordIsLearnedOnceItStaysUnchangedForThreeSeconds) {
    paste(kPasted);
    EXPECT_TRUE(watcher.watching());
    EXPECT_TRUE(logged("Auto-learn: watching AXTextArea in Editor \xE2\x80\x94 29 chars"));
    wait(1);
    setText("We deploy on Kubernet today");  // still typing: postpones
    wait(2);
    setText("We deploy on Kubernetes today");
    wait(2.9);
    EXPECT_TRUE(learned.empty());
    wait(0.8);
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned[0], (Pair{"Kubernetis", "Kubernetes"}));
    // A second fix of the corrected word maps the dictated word to the newest correction.
    setText("We deploy on Kubernetez today");
    wait(4);
    ASSERT_EQ(learned.size(), 2u);
    EXPECT_EQ(learned[1], (Pair{"Kubernetis", "Kubernetez"}));
    // The field's timeouts keep a hung application from blocking the main loop for long.
    EXPECT_EQ(ax.timeouts.at(field.get()), CorrectionWatcher::messagingTimeout);
}

TEST_F(CorrectionWatch, WhatIsNotACorrectionLearnsNothing) {
    paste(kPasted);
    // Typing after the text rebases silently.
    setText(std::string(kPasted) + " and tomorrow we test");
    wait(5);
    EXPECT_TRUE(learned.empty());
    EXPECT_TRUE(watcher.watching());
    // An ordinary word is skipped with its reason.
    setText("We deploy on house today and tomorrow we test");
    wait(4);
    EXPECT_TRUE(learned.empty());
    ASSERT_EQ(skipped.entries().size(), 1u);
    EXPECT_EQ(skipped.entries()[0].reason,
              "\xE2\x80\x9Chouse\xE2\x80\x9D is an ordinary word \xE2\x80\x94 a rule would rewrite every real use of it");
    EXPECT_TRUE(logged("Auto-learn: ignored \xE2\x80\x9CKubernetis\xE2\x80\x9D \xE2\x86\x92 \xE2\x80\x9Chouse\xE2\x80\x9D (" +
                       skipped.entries()[0].reason + ")"));
    // A word the user typed themselves was never dictated.
    setText("We deploy on house today and tomorrow we tesst");
    wait(4);
    EXPECT_EQ(skipped.entries()[0].reason, "the old text wasn't in a recent dictation");
    // Clearing the field ends the watch.
    setText("");
    wait(0.5);
    EXPECT_FALSE(watcher.watching());
    EXPECT_TRUE(logged("Auto-learn: the pasted text was replaced wholesale (sent, cleared, or rewritten) "
                       "\xE2\x80\x94 stopped watching"));
    EXPECT_TRUE(learned.empty());
}

TEST_F(CorrectionWatch, TheWatchEndsAtItsLimits) {
    // Four learned pairs.
    paste("alfa bravo charlie delta echo");
    const std::vector<std::string> steps = {"alfo bravo charlie delta echo", "alfo bravu charlie delta echo",
                                            "alfo bravu charlee delta echo", "alfo bravu charlee deltu echo"};
    for (const auto& s : steps) {
        setText(s);
        wait(4);
    }
    EXPECT_EQ(learned.size(), 4u);
    EXPECT_FALSE(watcher.watching());

    // The window of 180 s.
    paste(kPasted);
    wait(181);
    EXPECT_FALSE(watcher.watching());
    setText("We deploy on Kubernetes today");
    wait(5);
    EXPECT_EQ(learned.size(), 4u);

    // Four unreadable readings in a row: a hung field never yields a rule from a misread.
    paste(kPasted);
    field->hung = true;
    wait(1.7);
    EXPECT_FALSE(watcher.watching());
    field->hung = false;

    // A field that grows past 400,000 characters is not read.
    paste(kPasted);
    setText(std::string(CorrectionWatcher::maxFieldLength, 'x') + kPasted);
    wait(1.7);
    EXPECT_FALSE(watcher.watching());
    EXPECT_EQ(learned.size(), 4u);

    // A new dictation stops the watch; forgetting clears the chain and the recent pastes.
    paste(kPasted);
    watcher.stop();
    EXPECT_FALSE(watcher.watching());
    EXPECT_FALSE(watcher.chain().empty());
    watcher.forget();
    EXPECT_TRUE(watcher.chain().empty());
    EXPECT_TRUE(watcher.recentPastes().empty());
}

TEST_F(CorrectionWatch, ThePastedTextIsLookedForThirteenTimesAndTheTreeRequestedOnce) {
    ax.focus(nullptr);
    ax.appElement(pid)->attributes.erase(platform::kAXFocusedUIElement);
    ax.appElement(pid)->attributes.erase(platform::kAXFocusedWindow);
    watcher.begin(kPasted);
    EXPECT_TRUE(watcher.locating());
    EXPECT_TRUE(logged("Auto-learn: asked Editor to publish its accessibility tree (needed to see your edits)"));
    const auto& writes = ax.writes.at(ax.appElement(pid).get());
    EXPECT_EQ(std::get<bool>(writes.at(platform::kAXEnhancedUserInterface)), true);
    EXPECT_EQ(std::get<bool>(writes.at(platform::kAXManualAccessibility)), true);
    wait(12 * CorrectionWatcher::retryDelay + 0.1);
    EXPECT_FALSE(watcher.locating());
    EXPECT_TRUE(logged("Auto-learn: Editor published no accessibility tree after 13 tries \xE2\x80\x94 nothing to watch. Skipped."));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("asked") != std::string::npos; }), 1);

    // A tree without the text (the app reformatted it).
    ax.appElement(pid)->attributes[platform::kAXFocusedWindow] = FakeAccessibility::handle(window);
    setText("something else entirely");
    watcher.begin(kPasted);
    wait(13 * CorrectionWatcher::retryDelay);
    EXPECT_TRUE(logged("Auto-learn: Editor has an accessibility tree, but the text we pasted isn't in it \xE2\x80\x94 "
                       "the app may have reformatted it on paste. Skipped."));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("asked") != std::string::npos; }), 1);

    // The text appears on a later try (the tree was published): the watch starts.
    watcher.begin(kPasted);
    wait(2 * CorrectionWatcher::retryDelay);
    setText(std::string("Draft: ") + kPasted);
    wait(CorrectionWatcher::retryDelay);
    EXPECT_TRUE(watcher.watching());
}

TEST_F(CorrectionWatch, TheSearchStaysWithinItsBudgetAndDepth) {
    ax.focus(nullptr);
    ax.appElement(pid)->attributes.erase(platform::kAXFocusedUIElement);
    // A chain of 30 nested groups: the field sits below the depth limit.
    auto parent = window;
    for (int depth = 0; depth < 30; ++depth) {
        auto group = ax.makeElement(pid, platform::kAXGroupRole, parent);
        parent->attributes[platform::kAXChildren] = std::vector<AXElement>{FakeAccessibility::handle(group)};
        parent = group;
    }
    auto deep = ax.makeTextField(pid, platform::kAXTextAreaRole, kPasted, AXRange{0, 0}, parent);
    parent->attributes[platform::kAXChildren] = std::vector<AXElement>{FakeAccessibility::handle(deep)};
    EXPECT_FALSE(CorrectionWatcher::locate(ax, workspace, kPasted));

    // 5,000 empty siblings before the field: the budget runs out first.
    std::vector<AXElement> many;
    for (int i = 0; i < 5000; ++i) many.push_back(FakeAccessibility::handle(ax.makeElement(pid, platform::kAXGroupRole)));
    many.push_back(FakeAccessibility::handle(field));
    setText(kPasted);
    window->attributes[platform::kAXChildren] = many;
    EXPECT_FALSE(CorrectionWatcher::locate(ax, workspace, kPasted));
    many.erase(many.begin(), many.begin() + 1500);
    window->attributes[platform::kAXChildren] = many;
    auto found = CorrectionWatcher::locate(ax, workspace, kPasted);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->element, FakeAccessibility::handle(field));

    // The last occurrence, counted in characters.
    setText("我说 ok ok");
    found = CorrectionWatcher::locate(ax, workspace, "ok");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start, 6u);
}

TEST_F(CorrectionWatch, ALargeTreeIsWalkedInSlicesThatLeaveTheMainLoopFree) {
    ax.focus(nullptr);
    ax.appElement(pid)->attributes.erase(platform::kAXFocusedUIElement);
    std::vector<AXElement> many;
    for (int i = 0; i < 3000; ++i) many.push_back(FakeAccessibility::handle(ax.makeElement(pid, platform::kAXGroupRole)));
    many.push_back(FakeAccessibility::handle(field));
    window->attributes[platform::kAXChildren] = many;
    setText(kPasted);
    const int before = ax.reads;
    watcher.begin(kPasted);
    // One slice inside the call: a few reads an element, for at most a slice of elements.
    EXPECT_LE(ax.reads - before, 2 * CorrectionWatcher::locateSlice + 10);
    EXPECT_TRUE(watcher.locating());
    // Work posted meanwhile runs between the slices.
    bool ranBetween = false;
    executor.main().post([&] { ranBetween = watcher.locating(); });
    executor.runUntilIdle();
    EXPECT_TRUE(ranBetween);
    EXPECT_FALSE(watcher.locating());
    // The slices found the field all the same.
    EXPECT_TRUE(watcher.watching());
    setText("We deploy on Kubernetes today");
    wait(4);
    EXPECT_EQ(learned, (std::vector<Pair>{{"Kubernetis", "Kubernetes"}}));
}

TEST_F(CorrectionWatch, NoPermissionOrUnwatchableTextsAreSkipped) {
    watcher.begin("a");
    watcher.begin(std::string(20'000, 'a'));
    EXPECT_FALSE(watcher.locating() || watcher.watching());
    ax.trusted = false;
    paste(kPasted);
    EXPECT_FALSE(watcher.locating() || watcher.watching());
    EXPECT_TRUE(logged("Auto-learn: no Accessibility permission \xE2\x80\x94 skipped"));
}

TEST_F(CorrectionWatch, TheTreeIsNotRequestedFromAFocusedTextFieldOrThisApplication) {
    CorrectionWatcher::prepareFrontmostApp(ax, workspace, [this](const std::string& l) { lines.push_back(l); });
    EXPECT_TRUE(lines.empty());
    workspace.frontmost->isThisApplication = true;
    ax.focus(window);
    CorrectionWatcher::prepareFrontmostApp(ax, workspace, [this](const std::string& l) { lines.push_back(l); });
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace murmurly
