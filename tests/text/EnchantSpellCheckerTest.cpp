// End to end against the machine's Enchant with the hunspell en_US dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/EnchantSpellChecker.h"
#include "text/SpellService.h"

namespace murmurly {
namespace {

TEST(EnchantSpellChecker, KnowsEnglishWordsAndRejectsNonsense) {
    platform::EnchantSpellChecker checker;
    EXPECT_FALSE(checker.hasMisspelling("house", "en"));
    EXPECT_TRUE(checker.hasMisspelling("zzqxwv", "en"));
    EXPECT_FALSE(checker.hasMisspelling("", "en"));

    std::vector<std::string> logged;
    SpellService service(checker, [&](const std::string& line) { logged.push_back(line); });
    EXPECT_TRUE(service.answers());
    EXPECT_TRUE(service.isKnownWord("House"));
    EXPECT_FALSE(service.isKnownWord("Kubernetes"));
    EXPECT_TRUE(logged.empty());
}

TEST(EnchantSpellChecker, ALanguageWithoutDictionaryDoesNotAnswer) {
    std::vector<std::string> logged;
    platform::EnchantSpellChecker checker([&](const std::string& line) { logged.push_back(line); });
    EXPECT_FALSE(checker.hasMisspelling("zzqxwv", "xx"));
    EXPECT_FALSE(checker.hasMisspelling("qqqq", "xx"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Spelling: no \"xx\" dictionary is installed for Enchant");
}

}  // namespace
}  // namespace murmurly
