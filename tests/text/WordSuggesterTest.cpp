// Word suggestions' pure parts: the user message, the parsing of an answer (prose and code fences
// around the JSON), the filter (case-blind repeats, lengths, markup and line breaks, the limit of
// 40) and reading a reply into words or the failure shown to the user.

#include <gtest/gtest.h>

#include "base/Json.h"
#include "text/WordSuggester.h"

namespace murmurly {
namespace {

using Words = std::vector<std::string>;

platform::HttpResponse reply(int status, const std::string& body) { return {status, {}, body}; }

std::string chat(const std::string& content) {
    return json::compact(json::Json{{"choices", json::Json::array({{{"message", {{"content", content}}}}})}});
}

TEST(WordSuggesterTest, TheSystemPromptIsTheQuotedText) {
    EXPECT_EQ(WordSuggester::systemPrompt(),
              "You build a personal dictionary for a dictation app. Given someone's line of work, list the words they "
              "are likely to say that a speech recognizer gets wrong: names of companies, products, tools, people and "
              "places in that field, jargon, acronyms, and mixed Chinese-English terms. Write each exactly as they "
              "would type it, keeping Chinese terms in Chinese and English terms in English. Skip everyday words any "
              "recognizer already gets right. Return JSON {\"words\": [...]} with up to 40 entries, most useful first, "
              "no explanations, no duplicates of the words they already have.");
}

TEST(WordSuggesterTest, TheUserMessageNamesTheWorkAndAtMost200ExistingWords) {
    EXPECT_EQ(WordSuggester::userMessage("iOS developer", {}), "Line of work: iOS developer");
    EXPECT_EQ(WordSuggester::userMessage("加密货币交易员", {"Binance", "币安"}),
              "Line of work: 加密货币交易员\nAlready in their dictionary: Binance, 币安");
    Words many;
    for (int i = 0; i < 250; ++i) many.push_back("w" + std::to_string(i));
    const std::string message = WordSuggester::userMessage("x", many);
    EXPECT_NE(message.find(", w199"), std::string::npos);
    EXPECT_EQ(message.find("w200"), std::string::npos);
}

TEST(WordSuggesterTest, ParseReadsTheObjectBetweenTheFirstAndLastBrace) {
    struct Case {
        const char* what;
        std::string answer;
        Words words;
    } cases[] = {
        {"plain", R"({"words": ["SwiftUI", "Xcode"]})", {"SwiftUI", "Xcode"}},
        {"in a code fence with prose", "Sure! Here you go:\n```json\n{\"words\": [\"SwiftUI\", 7, null, \"Xcode\"]}\n```\nEnjoy.",
         {"SwiftUI", "Xcode"}},
        {"no object", "SwiftUI, Xcode", {}},
        {"braces out of order", "} {", {}},
        {"not JSON between the braces", "{words: [SwiftUI]}", {}},
        {"words not a list", R"({"words": "SwiftUI"})", {}},
        {"an array at the top", R"([{"words": ["SwiftUI"]}])", {"SwiftUI"}},
    };
    for (const auto& c : cases) EXPECT_EQ(WordSuggester::parse(c.answer, {"GitHub"}), c.words) << c.what;
}

TEST(WordSuggesterTest, TheFilterDropsRepeatsMarkupLineBreaksAndLongWordsAndStopsAt40) {
    const Words existing = {"GitHub", "Kubernetes"};
    const Words candidates = {"  github ", "SwiftUI", "swiftui", std::string(61, 'a'), std::string(60, 'b'),
                              "<b>bold</b>", "a>b", "two\nlines", "tab\there", "para\xE2\x80\xA9graph", "next\xC2\x85line",
                              "", "   ", "币安", "Kubernetes"};
    EXPECT_EQ(WordSuggester::filter(candidates, existing), (Words{"SwiftUI", std::string(60, 'b'), "币安"}));
    Words many;
    for (int i = 0; i < 55; ++i) many.push_back("term" + std::to_string(i));
    const Words kept = WordSuggester::filter(many, {});
    ASSERT_EQ(kept.size(), 40u);
    EXPECT_EQ(kept.front(), "term0");
    EXPECT_EQ(kept.back(), "term39");
}

TEST(WordSuggesterTest, ARepliesBecomesWordsOrTheMessageShownToTheUser) {
    struct Case {
        const char* what;
        Result<platform::HttpResponse> response;
        Words words;
        std::string failure;
    } cases[] = {
        {"words", reply(200, chat(R"({"words":["Figma","github"]})")), {"Figma"}, ""},
        {"nothing new", reply(200, chat(R"({"words":["GitHub"]})")), {},
         "No new words came back. Try describing your work in more detail."},
        {"an error object", reply(401, R"({"error":{"message":"User not found."}})"), {}, "User not found."},
        {"no choices", reply(502, "<html>Bad gateway</html>"), {}, "Unexpected answer from OpenRouter (HTTP 502)"},
        {"a transport error", Error{"The request timed out."}, {}, "The request timed out."},
    };
    for (const auto& c : cases) {
        const auto outcome = WordSuggester::readReply(c.response, {"GitHub"});
        if (c.failure.empty()) {
            ASSERT_TRUE(std::holds_alternative<Words>(outcome)) << c.what;
            EXPECT_EQ(std::get<Words>(outcome), c.words) << c.what;
        } else {
            ASSERT_TRUE(std::holds_alternative<WordSuggester::Failure>(outcome)) << c.what;
            EXPECT_EQ(std::get<WordSuggester::Failure>(outcome).message, c.failure) << c.what;
        }
    }
}

}  // namespace
}  // namespace murmurly
