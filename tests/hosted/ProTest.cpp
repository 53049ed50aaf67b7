// The hosted-service client in virtual time against a scripted service: admission retries, the
// requested wait, cancellation, no account, and the work and release requests.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/FakeExecutor.h"
#include "hosted/Pro.h"
#include "platform/fake/FakeNetwork.h"

namespace murmurly {
namespace {

using nlohmann::json;
using platform::HttpResponse;

class ProTest : public ::testing::Test {
public:
    std::shared_ptr<Pro> makePro() {
        return Pro::make({executor, http, [] { return std::string("https://pro.test/"); },
                          [this] { return token; }, nullptr, {}});
    }
    // Answers every admission with `admit(body)`, and work and release requests with their replies.
    void script(std::function<HttpResponse(const json& body)> admit) {
        http.responder = [this, admit](const platform::HttpRequest& r) -> std::optional<Result<HttpResponse>> {
            paths.push_back(r.method + " " + r.url.substr(std::string("https://pro.test/").size()));
            if (r.url.ends_with("v1/pro/sessions")) return Result<HttpResponse>(admit(json::parse(r.body)));
            if (r.method == "DELETE") return Result<HttpResponse>(HttpResponse{200, {}, R"({"ok":true})"});
            if (r.url.ends_with("/transcribe")) {
                workBody = json::parse(r.body);
                return Result<HttpResponse>(HttpResponse{200, {}, R"({"text":"hello there"})"});
            }
            return Result<HttpResponse>(HttpResponse{404, {}, ""});
        };
    }
    static HttpResponse admitted(const json& body, int delay) {
        return {200, {}, json{{"id", "s1"}, {"delaySeconds", delay}, {"requestId", body["requestId"]}}.dump()};
    }

    FakeExecutor executor;
    platform::FakeHttpClient http;
    std::optional<std::string> token = "kq_token";
    std::vector<std::string> paths;
    json workBody;
};

TEST_F(ProTest, RepeatedConflictsStopAtTheSixthAttempt) {
    auto pro = makePro();
    int admissions = 0;
    script([&](const json&) {
        ++admissions;
        return HttpResponse{409, {}, R"({"error":"Busy — try again"})"};
    });
    std::optional<ProResult<std::string>> result;
    pro->transcribe("RIFF", "soniox/stt", {"Kubernetes"}, true, nullptr, [&](auto r) { result = r; });
    executor.runUntilIdle();
    EXPECT_EQ(admissions, 6);
    ASSERT_TRUE(result && std::holds_alternative<ProFailure>(*result));
    EXPECT_EQ(std::get<ProFailure>(*result).message, "Busy — try again");
    EXPECT_EQ(std::get<ProFailure>(*result).status, 409);
}

TEST_F(ProTest, AZeroDelayIsNotCountedDownALongerOneOncePerSecond) {
    auto pro = makePro();
    for (int delay : {0, 3}) {
        paths.clear();
        script([&](const json& body) { return admitted(body, delay); });
        std::vector<int> waits;
        std::optional<ProResult<std::string>> result;
        pro->transcribe("RIFF", "google/gemini-2.5-flash", {"Kubernetes"}, false,
                        [&](int left) { waits.push_back(left); }, [&](auto r) { result = r; });
        executor.runUntilIdle();
        if (delay == 0) {
            EXPECT_TRUE(waits.empty());
            ASSERT_TRUE(result);
        } else {
            EXPECT_EQ(waits, std::vector<int>{3});
            EXPECT_FALSE(result);  // no work before the wait is over
            executor.advanceBy(seconds(3));
            EXPECT_EQ(waits, (std::vector<int>{3, 2, 1}));
        }
        ASSERT_TRUE(result && std::holds_alternative<std::string>(*result));
        EXPECT_EQ(std::get<std::string>(*result), "hello there");
        EXPECT_EQ(paths, (std::vector<std::string>{"POST v1/pro/sessions", "POST v1/pro/sessions/s1/transcribe",
                                                   "DELETE v1/pro/sessions/s1"}));
        EXPECT_EQ(workBody["audio"], "UklGRg==");
        EXPECT_EQ(workBody["terms"], json::array({"Kubernetes"}));
        EXPECT_EQ(workBody["smart"], false);
    }
    EXPECT_EQ(http.request(0).headers[0].value, "Bearer kq_token");
    EXPECT_EQ(json::parse(http.request(0).body)["model"], "gemini-2.5-flash");
}

TEST_F(ProTest, ACancelledCountdownSendsNoWork) {
    auto pro = makePro();
    script([&](const json& body) { return admitted(body, 5); });
    bool cancel = false;
    std::vector<int> waits;
    std::optional<ProResult<ProAdmission>> result;
    pro->admit("transcribe", "soniox/stt", 60, [&](int left) { waits.push_back(left); }, [&] { return cancel; }, 1,
               [&](auto r) { result = r; });
    executor.advanceBy(seconds(1.5));
    cancel = true;
    executor.advanceBy(seconds(10));
    EXPECT_EQ(waits, (std::vector<int>{5, 4}));
    ASSERT_TRUE(result && std::holds_alternative<ProFailure>(*result));
    for (const auto& p : paths) EXPECT_EQ(p.find("/transcribe"), std::string::npos) << p;
}

TEST_F(ProTest, FailuresBeforeAnyWork) {
    // No account: nothing is sent.
    token.reset();
    auto pro = makePro();
    script([&](const json& body) { return admitted(body, 0); });
    std::optional<ProResult<std::string>> result;
    pro->transcribe("RIFF", "soniox/stt", {}, true, nullptr, [&](auto r) { result = r; });
    EXPECT_FALSE(result);  // never inside the call
    executor.runUntilIdle();
    EXPECT_EQ(http.callCount(), 0u);
    ASSERT_TRUE(result && std::holds_alternative<ProFailure>(*result));
    EXPECT_EQ(std::get<ProFailure>(*result).message, "Sign in to use Murmurly Pro");
    EXPECT_FALSE(pro->covers("soniox/stt"));

    token = "kq_token";
    struct Case {
        std::function<HttpResponse(const json&)> admit;
        const char* message;
    };
    const Case cases[] = {
        {[](const json&) { return HttpResponse{200, {}, R"({"id":"s1","delaySeconds":0,"requestId":"other"})"}; },
         "The Pro service answered for another request"},
        {[](const json& b) { return admitted(b, 301); }, "skipped — over this month's Pro hours, requests wait 301s"},
        {[](const json&) { return HttpResponse{503, {}, ""}; }, "Murmurly Pro is unavailable (HTTP 503)"},
        {[](const json&) { return HttpResponse{200, {}, "not json"}; }, "Murmurly Pro is unavailable (HTTP 200)"},
    };
    for (const auto& c : cases) {
        paths.clear();
        script(c.admit);
        result.reset();
        pro->transcribe("RIFF", "soniox/stt", {}, true, nullptr, [&](auto r) { result = r; });
        executor.runUntilIdle();
        ASSERT_TRUE(result && std::holds_alternative<ProFailure>(*result));
        EXPECT_EQ(std::get<ProFailure>(*result).message, c.message);
        EXPECT_EQ(paths.size(), 1u) << c.message;
    }
    http.responder = [](const platform::HttpRequest&) -> std::optional<Result<HttpResponse>> {
        return Result<HttpResponse>(Error{"Could not connect to the server."});
    };
    pro->transcribe("RIFF", "soniox/stt", {}, true, nullptr, [&](auto r) { result = r; });
    executor.runUntilIdle();
    EXPECT_EQ(std::get<ProFailure>(*result).message, "Couldn't reach Murmurly Pro — Could not connect to the server.");
}

TEST_F(ProTest, TheDescriptionSaysWhatIsCovered) {
    auto pro = makePro();
    http.responder = [](const platform::HttpRequest& r) -> std::optional<Result<HttpResponse>> {
        if (!r.url.ends_with("v1/pro/status")) return std::nullopt;
        return Result<HttpResponse>(HttpResponse{200, {}, R"({"models":["soniox/stt-rt"],"language":true})"});
    };
    pro->refresh();
    executor.runUntilIdle();
    EXPECT_TRUE(pro->covers("soniox/stt-rt"));
    EXPECT_FALSE(pro->covers("openai/gpt-transcribe"));
    EXPECT_TRUE(pro->coversLanguage());
    token.reset();  // signed out
    EXPECT_FALSE(pro->covers("soniox/stt-rt"));
    EXPECT_FALSE(pro->coversLanguage());
}

}  // namespace
}  // namespace murmurly
