// The rewrite as the pipeline runs it, on the fake HTTP client in virtual time: what is sent (or
// not), and what every kind of reply leaves behind — the text to use and the note for the log.

#include <gtest/gtest.h>

#include "base/FakeExecutor.h"
#include "base/Json.h"
#include "platform/fake/FakeNetwork.h"
#include "text/PolishClient.h"

namespace murmurly {
namespace {

constexpr const char* kTranscript = "So, like, the build is, you know, broken again";

std::string chatReply(const std::string& content) {
    return json::compact({{"choices", json::Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}});
}

class PolishClientTest : public ::testing::Test {
protected:
    PolishRequest request(std::string text = kTranscript) {
        PolishRequest r;
        r.text = std::move(text);
        r.key = "sk-or-test";
        r.model = "google/gemini-2.5-flash-lite";
        return r;
    }
    // Runs to the completion; fails when it came inside the call or more than once.
    PolishOutcome polish(PolishRequest r, std::optional<Polish::Strength> onDemand = std::nullopt) {
        int calls = 0;
        PolishOutcome outcome;
        auto done = [&](PolishOutcome o) {
            ++calls;
            outcome = std::move(o);
        };
        if (onDemand) client.applyOnDemand(std::move(r), *onDemand, done);
        else client.apply(std::move(r), done);
        EXPECT_EQ(calls, 0) << "completed inside the call";
        executor.runUntilIdle();
        EXPECT_EQ(calls, 1);
        return outcome;
    }
    json::Json sentBody(std::size_t index = 0) {
        auto parsed = json::parse(http.request(index).body);
        return parsed ? *parsed : json::Json();
    }

    FakeExecutor executor;
    platform::FakeHttpClient http;
    std::string base = "http://127.0.0.1:9";
    PolishClient client{{http, executor.main(), [this] { return base; }}};
};

TEST_F(PolishClientTest, NothingIsSentWithoutAKeyOrForAShortAutomaticPass) {
    PolishRequest noKey = request();
    noKey.key.reset();
    PolishRequest emptyKey = request();
    emptyKey.key = "";
    for (auto& r : {noKey, emptyKey, request("ok thanks"), request("ok thanks a")}) {
        const PolishOutcome o = polish(r);
        EXPECT_EQ(o.text, r.text);
        EXPECT_EQ(o.note, std::nullopt);
    }
    EXPECT_EQ(http.callCount(), 0u);
    // By hand, a short text is sent all the same.
    http.responder = [](const platform::HttpRequest&) { return Result<platform::HttpResponse>(platform::HttpResponse{200, {}, chatReply("ok thanks")}); };
    EXPECT_EQ(polish(request("ok thanks"), Polish::Strength::strong).text, "ok thanks");
    EXPECT_EQ(http.callCount(), 1u);
}

TEST_F(PolishClientTest, TheRequestCarriesTheModelPromptAndBounds) {
    PolishRequest r = request();
    r.timeout = 6.0;
    r.context = "gedit \xE2\x80\x94 a multi-line text area";
    for (int i = 0; i < 125; ++i) r.dictionary.push_back("Word" + std::to_string(i));
    client.apply(r, [](PolishOutcome) {});
    ASSERT_EQ(http.callCount(), 1u);
    const platform::HttpRequest& sent = http.request(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "http://127.0.0.1:9/api/v1/chat/completions");
    EXPECT_EQ(platform::findHeader(sent.headers, "authorization"), std::optional<std::string>("Bearer sk-or-test"));
    EXPECT_EQ(platform::findHeader(sent.headers, "content-type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(sent.timeout, std::chrono::seconds(6));
    const json::Json body = sentBody();
    EXPECT_EQ(body["model"], "google/gemini-2.5-flash-lite");
    EXPECT_EQ(body["temperature"], 0);
    EXPECT_EQ(body["max_tokens"], 256);
    EXPECT_EQ(body["reasoning"], json::Json({{"enabled", false}}));
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    PolishRequest capped = r;
    capped.dictionary.resize(120);
    EXPECT_EQ(body["messages"][0]["content"], Polish::buildSystemPrompt(Polish::Strength::light, capped));
    EXPECT_EQ(body["messages"][1], json::Json({{"role", "user"}, {"content", kTranscript}}));

    // By hand at strong strength, with a screenshot and a long transcript.
    PolishRequest s = request(std::string(5000, 'x'));
    s.timeout = Polish::kOnDemandTimeout;
    s.screen = PolishScreen{std::string("\xFF\xD8\xFF", 3), "Hyperliquid"};
    client.applyOnDemand(s, Polish::Strength::strong, [](PolishOutcome) {});
    const json::Json strong = sentBody(1);
    EXPECT_EQ(http.request(1).timeout, std::chrono::seconds(10));
    EXPECT_EQ(strong["max_tokens"], 4000);
    EXPECT_TRUE(strong["messages"][0]["content"].get<std::string>().starts_with(Polish::strongSystemPrompt()));
    EXPECT_EQ(strong["messages"][1]["content"],
              json::Json::array({{{"type", "image_url"}, {"image_url", {{"url", "data:image/jpeg;base64,/9j/"}}}},
                                 {{"type", "text"}, {"text", "The dictation:\n" + s.text}}}));
}

TEST_F(PolishClientTest, EveryReplyEndsInAUsableTextAndItsNote) {
    const std::string hostile(200, 'z');
    struct Case {
        const char* what;
        Result<platform::HttpResponse> reply;
        std::string text;
        std::optional<std::string> note;
    } cases[] = {
        {"accepted", platform::HttpResponse{200, {}, chatReply("  the build is broken again\n")},
         "The build is broken again", "Polished via google/gemini-2.5-flash-lite: The build is broken again"},
        {"unchanged", platform::HttpResponse{200, {}, chatReply(kTranscript)}, kTranscript, std::nullopt},
        {"transport error", Error{"The request timed out"}, kTranscript, "Polish skipped: The request timed out"},
        {"not JSON", platform::HttpResponse{502, {}, "<html>Bad gateway</html>"}, kTranscript,
         "Polish skipped: bad response from OpenRouter"},
        {"a JSON array", platform::HttpResponse{200, {}, "[]"}, kTranscript, "Polish skipped: bad response from OpenRouter"},
        {"an error object", platform::HttpResponse{401, {}, R"({"error":{"message":"No auth credentials found","code":401}})"},
         kTranscript, "Polish skipped: No auth credentials found"},
        {"no choices", platform::HttpResponse{429, {}, R"({"choices":[]})"}, kTranscript,
         "Polish skipped: unexpected response (HTTP 429)"},
        {"empty content", platform::HttpResponse{200, {}, chatReply(" \n")}, kTranscript, "Polish skipped: empty answer"},
        {"answers instead of editing",
         platform::HttpResponse{200, {}, chatReply("Sure! Here is a cleaner version of your build status message.")},
         kTranscript,
         "Polish rejected \xE2\x80\x94 not an edit of what you said: Sure! Here is a cleaner version of your build status message."},
        {"a long rejected answer is cut", platform::HttpResponse{200, {}, chatReply(hostile)}, kTranscript,
         "Polish rejected \xE2\x80\x94 not an edit of what you said: " + std::string(120, 'z')},
    };
    for (auto& c : cases) {
        http.responder = [&](const platform::HttpRequest&) { return std::optional(c.reply); };
        const PolishOutcome o = polish(request());
        EXPECT_EQ(o.text, c.text) << c.what;
        EXPECT_EQ(o.note, c.note) << c.what;
    }

    // A long accepted result's note carries its first 160 characters; a screenshot is named.
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "word" + std::to_string(i) + " ";
    longText.pop_back();
    http.responder = [&](const platform::HttpRequest&) {
        return std::optional(Result<platform::HttpResponse>(platform::HttpResponse{200, {}, chatReply(longText)}));
    };
    PolishRequest shot = request(longText + ", like,");
    shot.screen = PolishScreen{"jpeg", "Report"};
    const PolishOutcome o = polish(shot);
    EXPECT_EQ(o.text, longText);
    EXPECT_EQ(o.note, "Polished via google/gemini-2.5-flash-lite with a screenshot: " + longText.substr(0, 160));
}

TEST_F(PolishClientTest, ALowerCaseAnswerKeepsTheCapitalUnlessItContinuesADraft) {
    http.responder = [](const platform::HttpRequest&) {
        return std::optional(Result<platform::HttpResponse>(platform::HttpResponse{200, {}, chatReply("the build is broken again")}));
    };
    EXPECT_EQ(polish(request()).text, "The build is broken again");
    PolishRequest r = request();
    r.draft = "As I said, ";
    EXPECT_EQ(polish(r).text, "the build is broken again");
    EXPECT_NE(sentBody(1)["messages"][0]["content"].get<std::string>().find("<<<\nAs I said, \n>>>"), std::string::npos);
}

TEST_F(PolishClientTest, TheHostedKeyGoesThroughTheHookOrIsRefused) {
    PolishRequest r = request();
    r.key = Polish::kHostedKey;
    const PolishOutcome refused = polish(r);
    EXPECT_EQ(refused.text, kTranscript);
    EXPECT_EQ(refused.note, "Polish skipped: Pro is not available here");

    std::vector<Polish::HostedRequest> seen;
    std::pair<std::optional<std::string>, std::optional<std::string>> answer{" the build is broken again ", std::nullopt};
    client.hosted = [&](Polish::HostedRequest h, PolishClient::HostedCompletion done) {
        seen.push_back(h);
        done(answer.first, answer.second);
    };
    r.context = "a field";
    r.timeout = 6;
    for (int i = 0; i < 130; ++i) r.dictionary.push_back("w" + std::to_string(i));
    EXPECT_EQ(polish(r).text, "The build is broken again");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, kTranscript);
    EXPECT_FALSE(seen[0].strong);
    EXPECT_EQ(seen[0].context, std::optional<std::string>("a field"));
    EXPECT_EQ(seen[0].dictionary.size(), 120u);
    EXPECT_TRUE(polish(r, Polish::Strength::strong).text == "The build is broken again" && seen.back().strong);

    answer = {std::nullopt, std::string("quota exceeded")};
    EXPECT_EQ(polish(r).note, "Polish skipped: quota exceeded");
    answer = {std::string("  "), std::nullopt};
    EXPECT_EQ(polish(r).note, "Polish skipped: empty answer");
    EXPECT_EQ(http.callCount(), 0u);
}

TEST_F(PolishClientTest, AnAddressThatCannotFormAURLIsNotSent) {
    base = "";
    const PolishOutcome o = polish(request());
    EXPECT_EQ(o.text, kTranscript);
    EXPECT_EQ(o.note, "Polish skipped: could not build the request");
    EXPECT_EQ(http.callCount(), 0u);
}

}  // namespace
}  // namespace murmurly
