// Where word suggestions go, in virtual time against a scripted service: the hosted service when
// it does the language work for the signed-in account (with or without an own key), its answer
// cleaned like the model's; otherwise OpenRouter with the user's key, or the no-key message
// before anything is sent.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/WordSuggestionRoute.h"
#include "text/WordSuggester.h"
#include "base/FakeExecutor.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeNetwork.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

using nlohmann::json;
using platform::HttpResponse;

class WordSuggestionRouteTest : public ::testing::Test {
public:
    void SetUp() override {
        Config::Options o;
        o.home = home.path();
        o.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        o.mainQueue = &executor.main();
        o.loginItems = &loginItems;
        config = std::make_unique<Config>(std::move(o));
        config->set("SYNC_URL", std::string("https://pro.test/"));
        pro = Pro::make({executor, http, [] { return std::string("https://pro.test/"); }, [this] { return token; },
                         nullptr, {}});
        http.responder = [this](const platform::HttpRequest& r) -> std::optional<Result<HttpResponse>> {
            paths.push_back(r.method + " " + r.url);
            if (r.url.ends_with("v1/pro/status"))
                return Result<HttpResponse>(HttpResponse{200, {}, json{{"models", json::array()}, {"language", language}}.dump()});
            if (r.url.ends_with("v1/pro/sessions")) {
                admitBody = json::parse(r.body);
                return Result<HttpResponse>(HttpResponse{
                    200, {}, json{{"id", "s1"}, {"delaySeconds", 0}, {"requestId", admitBody["requestId"]}}.dump()});
            }
            if (r.url.ends_with("/suggest")) {
                workBody = json::parse(r.body);
                return Result<HttpResponse>(suggestReply);
            }
            if (r.method == "DELETE") return Result<HttpResponse>(HttpResponse{200, {}, "{}"});
            return Result<HttpResponse>(HttpResponse{
                200, {}, R"({"choices":[{"message":{"content":"{\"words\":[\"Kubernetes\"]}"}}]})"});
        };
    }
    // Signs in (or not), fetches the service's description, and asks once.
    Result<std::vector<std::string>> ask(WordSuggestionRoute& route, const std::vector<std::string>& existing) {
        pro->refresh();
        executor.runUntilIdle();
        std::optional<Result<std::vector<std::string>>> result;
        route.suggest("platform engineer", existing, [&](Result<std::vector<std::string>> r) { result = std::move(r); });
        EXPECT_FALSE(result);  // never inside the call
        executor.runUntilIdle();
        EXPECT_TRUE(result);
        return result ? *result : Result<std::vector<std::string>>(Error{"<none>"});
    }

    test::TempDir home;
    FakeExecutor executor;
    platform::FakeLoginItems loginItems;
    platform::FakeHttpClient http;
    std::unique_ptr<Config> config;
    std::shared_ptr<Pro> pro;
    std::optional<std::string> token = "kq_token";
    bool language = true;
    HttpResponse suggestReply{200, {}, R"({"words":["github","Kubernetes","<b>","kubectl","Kubernetes"]})"};
    json admitBody;
    json workBody;
    std::vector<std::string> paths;
};

TEST_F(WordSuggestionRouteTest, TheHostedServiceDoesTheWorkWithoutAnOwnKeyAndItsWordsAreCleaned) {
    WordSuggestionRoute route({*config, http, executor.main(), pro.get()});
    for (const bool ownKey : {false, true}) {
        SCOPED_TRACE(ownKey ? "own key" : "no own key");
        config->set("OPENROUTER_API_KEY", ownKey ? std::optional<std::string>("sk-or") : std::nullopt);
        paths.clear();
        auto result = ask(route, {"GitHub"});
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_EQ(result.value(), (std::vector<std::string>{"Kubernetes", "kubectl"}));
        EXPECT_EQ(route.sourceName(), "Murmurly Pro");
        EXPECT_EQ(admitBody["kind"], "suggest");
        EXPECT_EQ(admitBody["model"], "gemini-3.8-flash");
        EXPECT_EQ(workBody, (json{{"work", "platform engineer"}, {"existing", {"GitHub"}}}));
        EXPECT_EQ(config->text("WORK"), "platform engineer");
        for (const auto& p : paths) EXPECT_EQ(p.find("openrouter"), std::string::npos) << p;
    }
}

TEST_F(WordSuggestionRouteTest, FailuresReachThePaneAsMessages) {
    WordSuggestionRoute route({*config, http, executor.main(), pro.get()});
    struct Case {
        const char* name;
        HttpResponse reply;
        const char* message;
    };
    const Case cases[] = {
        {"service error", {503, {}, R"({"error":"The suggestion model is busy"})"}, "The suggestion model is busy"},
        {"nothing new", {200, {}, R"({"words":["GitHub"," github "]})"}, WordSuggester::kNothingNew},
        {"not a list", {200, {}, R"({"words":"GitHub"})"}, "Murmurly Pro is unavailable (HTTP 200)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        suggestReply = c.reply;
        auto result = ask(route, {"GitHub"});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), c.message);
    }
}

TEST_F(WordSuggestionRouteTest, WithoutTheHostedLanguageWorkTheUsersOwnKeyDecides) {
    WordSuggestionRoute route({*config, http, executor.main(), pro.get()});
    // The plan does not cover the language work, and no key: nothing is sent, nothing saved.
    language = false;
    auto result = ask(route, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), WordSuggestionRoute::kNoKey);
    EXPECT_EQ(paths, std::vector<std::string>{"GET https://pro.test/v1/pro/status"});
    EXPECT_FALSE(config->text("WORK"));

    // Signed out with a key: OpenRouter.
    language = true;
    token.reset();
    config->set("OPENROUTER_API_KEY", std::string("sk-or"));
    paths.clear();
    result = ask(route, {});
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.value(), std::vector<std::string>{"Kubernetes"});
    EXPECT_EQ(route.sourceName(), "OpenRouter");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NE(paths[0].find("/chat/completions"), std::string::npos) << paths[0];
    EXPECT_EQ(platform::findHeader(http.request(http.callCount() - 1).headers, "Authorization"), "Bearer sk-or");
}

}  // namespace
}  // namespace murmurly
