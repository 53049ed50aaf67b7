// The account operations in virtual time against a scripted network: the Apple credential
// exchange (a tested function with no interface on Linux), deleting and signing out, and the
// account file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "cloud/CloudSync.h"
#include "platform/fake/FakeNetwork.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

using nlohmann::json;
using platform::HttpResponse;

class CloudAccountTest : public ::testing::Test {
public:
    std::shared_ptr<CloudSync> make() {
        return CloudSync::make({executor, http, dir.path(), [] { return std::string("https://sync.test/"); },
                                [] { return std::string("https://site.test"); }, {}, nullptr,
                                [this](const std::string& l) { log.push_back(l); }, "host"});
    }
    test::TempDir dir;
    FakeExecutor executor;
    platform::FakeHttpClient http;
    std::vector<std::string> log;
};

TEST_F(CloudAccountTest, TheAppleExchangeAdoptsTheTokenOrReportsWhy) {
    auto cloud = make();
    std::optional<std::optional<std::string>> done;
    AppleCredential credential{"id-token", "code", "Ada Lovelace", "raw-nonce"};
    cloud->signInWithApple(credential, [&](const std::optional<std::string>& e) { done = e; });
    ASSERT_EQ(http.callCount(), 1u);
    const auto& r = http.request(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://site.test/api/apple/connect");
    EXPECT_EQ(json::parse(r.body), (json{{"identityToken", "id-token"}, {"nonce", "raw-nonce"},
                                         {"device", "Linux \xE2\x80\x94 host"}, {"authorizationCode", "code"},
                                         {"name", "Ada Lovelace"}}));
    EXPECT_EQ(r.timeout, seconds(20));
    http.respond(0, 200, R"({"token":"kq_apple","email":"ada@example.org"})");
    executor.runUntilIdle();
    ASSERT_TRUE(done);
    EXPECT_FALSE(*done);
    EXPECT_TRUE(cloud->signedIn());
    EXPECT_EQ(CloudAccount::load(dir.path()), (CloudAccount{"kq_apple", "ada@example.org"}));
    EXPECT_EQ(files::permissions(dir.path() / "account.json"), 0600u);
    EXPECT_EQ(http.request(1).url, "https://sync.test/v1/me");

    struct Case {
        std::optional<HttpResponse> reply;
        const char* text;
    };
    const Case cases[] = {
        {HttpResponse{403, {}, R"({"error":"This Apple ID is not allowed."})"}, "This Apple ID is not allowed."},
        {HttpResponse{500, {}, "<html>"}, "The site answered 500."},
        {HttpResponse{200, {}, R"({"email":"no token"})"}, "The site answered 200."},
        {std::nullopt, "Could not connect to the server."},
    };
    for (const auto& c : cases) {
        auto other = make();
        other->signOut();
        done.reset();
        const std::size_t index = http.callCount();
        other->signInWithApple({"t", std::nullopt, std::nullopt, "n"}, [&](const std::optional<std::string>& e) { done = e; });
        EXPECT_FALSE(json::parse(http.request(index).body).contains("name"));
        if (c.reply) http.respond(index, *c.reply);
        else http.respond(index, Result<HttpResponse>(Error{"Could not connect to the server."}));
        executor.runUntilIdle();
        ASSERT_TRUE(done && *done);
        EXPECT_EQ(**done, c.text);
        EXPECT_EQ(log.back(), std::string("Cloud: Apple sign-in refused: ") + c.text);
        EXPECT_FALSE(other->signedIn());
    }
}

TEST_F(CloudAccountTest, SignOutOfflineAndDeletingAGoneAccountClearEverythingHere) {
    ASSERT_TRUE((CloudAccount{"kq_1", "a@b.c"}.save(dir.path()).ok()));
    ASSERT_TRUE(files::writeFileAtomically(dir.path() / "sync-state.json", "{}").ok());
    auto cloud = make();
    ASSERT_TRUE(cloud->signedIn());
    cloud->signOut();  // the service is never heard from
    EXPECT_FALSE(cloud->signedIn());
    EXPECT_FALSE(files::exists(dir.path() / "account.json"));
    EXPECT_FALSE(files::exists(dir.path() / "sync-state.json"));
    EXPECT_EQ(http.request(0).url, "https://sync.test/v1/signout");
    EXPECT_EQ(log.back(), "Cloud: signed out");

    ASSERT_TRUE((CloudAccount{"kq_2", std::nullopt}.save(dir.path()).ok()));
    cloud = make();
    for (int status : {500, 401}) {
        std::optional<std::optional<std::string>> done;
        cloud->deleteAccount([&](const std::optional<std::string>& e) { done = e; });
        const auto& r = http.request(http.callCount() - 1);
        EXPECT_EQ(r.method, "DELETE");
        EXPECT_EQ(r.url, "https://site.test/api/account");
        EXPECT_EQ(r.timeout, seconds(30));
        http.respond(http.callCount() - 1, status, "{}");
        executor.runUntilIdle();
        ASSERT_TRUE(done);
        if (status == 500) {
            EXPECT_EQ(*done, "The site answered 500.");
            EXPECT_TRUE(cloud->signedIn());
        } else {
            EXPECT_FALSE(*done);
            EXPECT_FALSE(cloud->signedIn());
            EXPECT_FALSE(files::exists(dir.path() / "account.json"));
            EXPECT_EQ(log.back(), "Cloud: account deleted");
        }
    }
}

}  // namespace
}  // namespace murmurly
