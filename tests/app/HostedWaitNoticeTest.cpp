// The hosted service's requested wait as the user sees it, with the real client in virtual time:
// the HUD counts the seconds down, the work goes out after the wait, the log notes the wait once
// it is over, and a stream's countdown shows nothing in the second a shortcut could take back.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/HostedWaitNotice.h"
#include "base/FakeExecutor.h"
#include "platform/fake/FakeNetwork.h"

namespace murmurly {
namespace {

using nlohmann::json;
using platform::HttpResponse;

struct HudRecorder : DictationPresenter {
    using DictationPresenter::showHUD;
    void setPillState(platform::PillState) override {}
    void playSound(platform::Sound) override {}
    void setPolishing(bool) override {}
    void showHUD(const std::string& text, std::optional<double> seconds) override {
        shown.push_back(text);
        EXPECT_EQ(seconds, HostedWaitNotice::kTickSeconds);
    }
    void hideHUD() override {}
    std::vector<std::string> shown;
};

TEST(HostedWaitNoticeTest, TheHudCountsTheRequestedWaitDownBeforeTheWorkGoesOut) {
    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "clip");
        FakeExecutor executor;
        platform::FakeHttpClient http;
        std::vector<std::string> paths;
        http.responder = [&](const platform::HttpRequest& r) -> std::optional<Result<HttpResponse>> {
            paths.push_back(r.method + " " + r.url.substr(std::string("https://pro.test/").size()));
            if (r.url.ends_with("v1/pro/sessions")) {
                const json body = json::parse(r.body);
                return Result<HttpResponse>(
                    HttpResponse{200, {}, json{{"id", "s1"}, {"delaySeconds", 3}, {"requestId", body["requestId"]}}.dump()});
            }
            return Result<HttpResponse>(HttpResponse{200, {}, R"({"text":"hello there","ok":true})"});
        };
        HudRecorder hud;
        std::vector<std::string> log;
        auto pro = Pro::make({executor, http, [] { return std::string("https://pro.test/"); },
                              [] { return std::optional<std::string>("kq_token"); }, nullptr,
                              [&](const std::string& line) { log.push_back(line); }});
        HostedWaitNotice notice(hud);
        std::optional<ProResult<std::string>> result;
        pro->transcribe("RIFF", "openai/gpt-transcribe", {}, true, stream ? notice.forStream() : notice.forClip(),
                        [&](ProResult<std::string> r) { result = std::move(r); });
        executor.advanceBy(seconds(2.5));
        EXPECT_EQ(paths, std::vector<std::string>{"POST v1/pro/sessions"});
        executor.advanceBy(seconds(1));
        ASSERT_TRUE(result && std::holds_alternative<std::string>(*result));
        EXPECT_EQ(paths[1], "POST v1/pro/sessions/s1/transcribe");
        if (stream) {
            EXPECT_EQ(hud.shown, (std::vector<std::string>{"Murmurly Pro: waiting 2s", "Murmurly Pro: waiting 1s"}));
            EXPECT_EQ(log, std::vector<std::string>{"Murmurly Pro: waited 3s for a session"});
        } else {
            EXPECT_EQ(hud.shown, (std::vector<std::string>{"Murmurly Pro: waiting 3s", "Murmurly Pro: waiting 2s",
                                                           "Murmurly Pro: waiting 1s"}));
            EXPECT_EQ(log, std::vector<std::string>{"Murmurly Pro: waited 3s for a session"});
        }
    }
}

}  // namespace
}  // namespace murmurly
