#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/FakeSpellChecker.h"
#include "text/CorrectionWatcher.h"
#include "text/SpellService.h"

namespace murmurly {
namespace {

// The class-level predicate and service are process-wide: every test starts and ends without them.
class CorrectionJudgement : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        CorrectionWatcher::setIsKnownWord({});
        CorrectionWatcher::installSpellService(nullptr);
    }
};

TEST_F(CorrectionJudgement, ImplausibleReasons) {
    const std::set<std::string> known = {"house", "Kubernetes"};
    CorrectionWatcher::setIsKnownWord([&](std::string_view w) { return known.count(std::string(w)) != 0; });
    struct Case {
        std::string from;
        std::string to;
        std::optional<std::string> reason;
    };
    const std::string longWord(41, 'a');
    const std::vector<Case> cases = {
        {"same", "same", "nothing actually changed"},
        {"", "x", "nothing actually changed"},
        {"x", "", "nothing actually changed"},
        // Chinese spans
        {"微信支付", "微信的支付", "an insertion \xE2\x80\x94 the old text was heard right, so a rule would fire on correct text"},
        {"支付", "微信支付", "an insertion \xE2\x80\x94 the old text was heard right, so a rule would fire on correct text"},
        {"微信", "威信", "too short \xE2\x80\x94 a 2-character span would match unrelated text"},
        {"一二三四五六七八九", "一二三四五六七八久", "a whole phrase, not a term \xE2\x80\x94 it would never recur"},
        {"威信支付", "微信支付", std::nullopt},
        {"hello微信", "hello威信", std::nullopt},
        // Latin words
        {"a", "b", "not word-sized"},
        {"word", longWord, "not word-sized"},
        {"two words", "twowords", "not a single word on both sides"},
        {"1st", "first", "not a single word on both sides"},
        {"dont", "don't", std::nullopt},
        {"kubernetes", "Kubernetes", std::nullopt},  // capitals only: learned even for a known word
        {"kubernetes", "kube", "looks like a word still being typed"},
        {"hose", "house", "\xE2\x80\x9Chouse\xE2\x80\x9D is an ordinary word \xE2\x80\x94 a rule would rewrite every real use of it"},
        {"gethub", "github", std::nullopt},
        {"abcdefgh", "zyxwvuts", "spelled too differently to be the same misheard word"},
        {"kubernetis", "kubernetes", std::nullopt},
        {"ab", "cd", std::nullopt},  // distance 2 is always allowed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CorrectionWatcher::implausibleReason(c.from, c.to), c.reason) << c.from << " -> " << c.to;
        EXPECT_EQ(CorrectionWatcher::plausible(c.from, c.to), !c.reason.has_value());
    }
}

TEST_F(CorrectionJudgement, SpellServiceProbeDecidesOnceAndLogsWhenSilent) {
    platform::FakeSpellChecker silent;
    silent.answering = false;
    std::vector<std::string> logged;
    auto service = std::make_shared<SpellService>(silent, [&](const std::string& l) { logged.push_back(l); });
    CorrectionWatcher::installSpellService(service);
    EXPECT_FALSE(CorrectionWatcher::spellServiceAnswers());
    EXPECT_FALSE(CorrectionWatcher::spellServiceAnswers());
    EXPECT_TRUE(CorrectionWatcher::isKnownWord("qwzxv"));  // every word counts as known
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "Auto-learn: the spell service isn't answering, so no Latin corrections will be learned "
                          "this session"}));
    EXPECT_EQ(silent.asked, (std::vector<std::string>{"zzqxwv"}));

    // A silent service must not make start-up pruning call every word ordinary.
    EXPECT_FALSE(CorrectionWatcher::plausible("hose", "horse"));
    EXPECT_TRUE(CorrectionWatcher::keepsLearnedRule("hose", "horse"));
    EXPECT_FALSE(CorrectionWatcher::keepsLearnedRule("abcdefgh", "zyxwvuts"));
}

TEST_F(CorrectionJudgement, SpellServiceAsksAboutLowerCasedWords) {
    platform::FakeSpellChecker checker({"house", "paris", "zzqxwv-not"});
    std::vector<std::string> logged;
    CorrectionWatcher::installSpellService(
        std::make_shared<SpellService>(checker, [&](const std::string& l) { logged.push_back(l); }));
    EXPECT_TRUE(CorrectionWatcher::spellServiceAnswers());
    EXPECT_TRUE(CorrectionWatcher::isKnownWord("House"));
    EXPECT_TRUE(CorrectionWatcher::isKnownWord("Paris"));
    EXPECT_FALSE(CorrectionWatcher::isKnownWord("Kubernetes"));
    EXPECT_EQ(checker.asked, (std::vector<std::string>{"zzqxwv", "house", "paris", "kubernetes"}));
    EXPECT_TRUE(logged.empty());
    EXPECT_FALSE(CorrectionWatcher::keepsLearnedRule("hose", "house"));
    EXPECT_TRUE(CorrectionWatcher::keepsLearnedRule("kubernetis", "Kubernetes"));

    // Without any service every word is known, as with a silent one.
    CorrectionWatcher::installSpellService(nullptr);
    EXPECT_FALSE(CorrectionWatcher::spellServiceAnswers());
    EXPECT_TRUE(CorrectionWatcher::isKnownWord("Kubernetes"));
}

}  // namespace
}  // namespace murmurly
