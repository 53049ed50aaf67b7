// The account and the sync engine over real HTTP against the reference sync service running as a
// process: two settings folders ("two computers") signed in to one account keep the settings,
// rules, dictionary and history in step by the merge rules; races, the 300-second rule, the
// sign-in link, and servers that answer badly or vanish.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <functional>
#include <future>
#include <set>

#include "SyncServerFixture.h"
#include "base/Files.h"
#include "cloud/CloudSync.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"
#include "../speech/LocalServers.h"

namespace murmurly {
namespace {

using nlohmann::json;
using test::spinUntil;

// The real executor with a clock the test can move forward (for the 300-second rule).
class ShiftedExecutor : public Executor {
public:
    explicit ShiftedExecutor(Executor& real) : real_(real), clock_(real.clock()) {}
    Queue& main() override { return real_.main(); }
    std::shared_ptr<Queue> makeSerialQueue(const std::string& name) override { return real_.makeSerialQueue(name); }
    const Clock& clock() const override { return clock_; }
    void shift(Duration d) { clock_.offset += d; }

private:
    struct ShiftedClock : Clock {
        explicit ShiftedClock(const Clock& b) : base(b) {}
        MonoTime now() const override { return base.now() + offset; }
        WallTime wallNow() const override { return base.wallNow() + std::chrono::duration_cast<WallTime::duration>(offset); }
        const Clock& base;
        Duration offset{0};
    };
    Executor& real_;
    ShiftedClock clock_;
};

// Runs a hook (once) just before the first request whose method matches goes out.
class HookedHttpClient : public platform::HttpClient {
public:
    explicit HookedHttpClient(platform::HttpClient& real) : real_(real) {}
    void send(platform::HttpRequest request, Queue& replyQueue, platform::HttpCompletion completion) override {
        if (hook && request.method == hookMethod) {
            auto h = std::move(hook);
            hook = nullptr;
            h();
        }
        real_.send(std::move(request), replyQueue, std::move(completion));
    }
    std::function<void()> hook;
    std::string hookMethod = "PUT";

private:
    platform::HttpClient& real_;
};

struct Computer {
    Computer(Executor& executor, platform::HttpClient& http, const std::string& serviceURL, const std::string& host)
        : hooked(http), url(serviceURL) {
        CloudSync::Options options{executor, hooked, dir.path(), [this] { return url; }, [this] { return url; },
                                   [this](const std::string& u) {
                                       opened.push_back(u);
                                       return true;
                                   },
                                   nullptr, [this](const std::string& line) { log.push_back(line); }, host};
        sync = CloudSync::make(std::move(options));
        sync->setReloadStores([this](const std::vector<std::string>& kinds) { reloads.push_back(kinds); });
    }
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }
    void write(const std::string& name, const std::string& text) const {
        ASSERT_TRUE(files::writeFileAtomically(file(name), text, files::kPrivateFile).ok());
    }
    std::string read(const std::string& name) const {
        auto t = files::readFile(file(name));
        return t ? *t : std::string("<missing>");
    }
    // One whole pass (a pass already under way is waited out first).
    SyncReport pass() {
        spinUntil([&] { return !sync->passRunning(); });
        std::optional<SyncReport> report;
        sync->syncNow([&](const SyncReport& r) { report = r; });
        EXPECT_TRUE(spinUntil([&] { return report.has_value(); }));
        spinUntil([&] { return !sync->passRunning(); });
        test::spinFor(20);  // the reload hop to the main queue
        return report.value_or(SyncReport{});
    }
    std::string logText() const {
        std::string all;
        for (const auto& l : log) all += l + "\n";
        return all;
    }

    test::TempDir dir;
    HookedHttpClient hooked;
    std::string url;
    std::shared_ptr<CloudSync> sync;
    std::vector<std::string> opened;
    std::vector<std::string> log;
    std::vector<std::vector<std::string>> reloads;
};

class CloudSyncNetworkTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { test::ensureQtApp(); }

    void SetUp() override { ASSERT_FALSE(server.url().empty()) << server.output(); }

    std::unique_ptr<Computer> computer(const std::string& host) {
        return std::make_unique<Computer>(executor, http, server.url(), host);
    }
    // The browser flow end to end: the connect page, the form, the link back.
    void signIn(Computer& c) {
        const std::string connect = c.sync->beginSignIn();
        ASSERT_EQ(c.opened.back(), connect);
        const std::string link = test::browserSignIn(connect, test::SyncServerProcess::kEmail,
                                                     test::SyncServerProcess::kPassword);
        ASSERT_EQ(link.rfind("hushnote://auth?token=kq_", 0), 0u) << link;
        ASSERT_TRUE(c.sync->handle(link));
        ASSERT_TRUE(spinUntil([&] { return c.sync->email().has_value(); }));
        ASSERT_TRUE(spinUntil([&] { return c.sync->lastSync() || c.sync->lastError(); }));
        spinUntil([&] { return !c.sync->passRunning(); });
        test::spinFor(20);
    }

    platform::QtExecutor real;
    ShiftedExecutor executor{real};
    platform::QtHttpClient http;
    test::SyncServerProcess server;
};

json rulesFile(const std::vector<std::pair<std::string, std::string>>& rules) {
    json list = json::array();
    for (const auto& [from, to] : rules) list.push_back({{"from", from}, {"to", to}, {"id", from}});
    return {{"version", 1}, {"rules", list}};
}

TEST_F(CloudSyncNetworkTest, TwoComputersKeepSettingsRulesDictionaryAndHistoryInStep) {
    auto a = computer("alpha");
    a->write(".env", "# alpha\nPOLISH=1\nMODEL=soniox/stt-rt\n");
    a->write("replacements.json", rulesFile({{"teh", "the"}, {"k8s", "Kubernetes"}}).dump(2));
    a->write("vocabulary.json", R"([{"text":"Murmurly","id":"1"}])");
    a->write("history.json", R"([{"date":100,"text":"first dictation","id":"h1"}])");
    signIn(*a);
    EXPECT_EQ(a->sync->email(), test::SyncServerProcess::kEmail);
    EXPECT_EQ(a->sync->syncedKinds(), (std::set<std::string>{"env", "history", "replacements", "vocabulary"}));
    EXPECT_EQ(files::permissions(a->file("account.json")), 0600u);
    EXPECT_EQ(files::permissions(a->file("sync-state.json")), 0600u);
    const std::string token = json::parse(a->read("account.json"))["token"];
    EXPECT_EQ(token.rfind("kq_", 0), 0u);
    EXPECT_EQ(a->logText().find(token), std::string::npos);
    EXPECT_NE(a->opened.back().find("/connect?state="), std::string::npos);
    EXPECT_NE(a->opened.back().find("&device=Linux%20%E2%80%94%20alpha"), std::string::npos);

    // The second computer has its own settings and a rule for the same word, and no history.
    auto b = computer("beta");
    b->write(".env", "# beta\nPOLISH=0\nHOTKEY=Pause\n");
    b->write("replacements.json", rulesFile({{"TEH", "tee"}, {"brb", "be right back"}}).dump(2));
    signIn(*b);
    // First sign-in: the history and dictionary are downloaded and their stores told to reload.
    EXPECT_EQ(b->read("history.json"), a->read("history.json"));
    EXPECT_EQ(b->read("vocabulary.json"), a->read("vocabulary.json"));
    std::set<std::string> reloaded;
    for (const auto& kinds : b->reloads) reloaded.insert(kinds.begin(), kinds.end());
    EXPECT_TRUE(reloaded.count("history") && reloaded.count("vocabulary") && reloaded.count("env") &&
                reloaded.count("replacements"));
    // Settings: beta's layout, the account's non-empty values, the account-only key at the end.
    EXPECT_EQ(b->read(".env"), "# beta\nPOLISH=1\nHOTKEY=Pause\nMODEL=soniox/stt-rt\n");
    // Rules: the account's rule wins for "teh" (any case), beta's own rule joins.
    const json merged = json::parse(b->read("replacements.json"));
    ASSERT_EQ(merged["rules"].size(), 3u);
    EXPECT_EQ(merged["rules"][0]["to"], "the");
    EXPECT_EQ(merged["rules"][2]["from"], "brb");

    // Both add to the history between passes; the first computer picks up the merged result.
    b->write("history.json", json::array({{{"date", 300}, {"text", "on beta"}, {"id", "h3"}},
                                          {{"date", 100}, {"text", "first dictation"}, {"id", "h1"}}})
                                 .dump());
    a->write("history.json", json::array({{{"date", 200}, {"text", "on alpha"}, {"id", "h2"}},
                                          {{"date", 100}, {"text", "first dictation"}, {"id", "h1"}}})
                                 .dump());
    b->pass();
    EXPECT_EQ(a->pass().merged, std::vector<std::string>{"history"});
    b->pass();
    for (const char* name : {".env", "replacements.json", "vocabulary.json", "history.json"}) {
        EXPECT_EQ(a->read(name), b->read(name)) << name;
    }
    std::vector<std::string> texts;
    for (const auto& e : json::parse(a->read("history.json"))) texts.push_back(e["text"]);
    EXPECT_EQ(texts, (std::vector<std::string>{"on beta", "on alpha", "first dictation"}));
    EXPECT_EQ(a->sync->syncedKinds().size(), 4u);
    EXPECT_EQ(b->sync->syncedKinds().size(), 4u);
    EXPECT_FALSE(a->sync->lastError());

    // The account deleted elsewhere: the next pass hears 401 and signs out; the files stay.
    std::optional<std::string> deleted = "pending";
    a->sync->deleteAccount([&](const std::optional<std::string>& e) { deleted = e; });
    ASSERT_TRUE(spinUntil([&] { return !deleted || *deleted != "pending"; }));
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(a->sync->signedIn());
    EXPECT_FALSE(files::exists(a->file("account.json")));
    const std::string beforeHistory = b->read("history.json");
    EXPECT_EQ(b->pass().error, "Signed out \xE2\x80\x94 sign in again");
    ASSERT_TRUE(spinUntil([&] { return !b->sync->signedIn(); }));
    EXPECT_FALSE(files::exists(b->file("account.json")));
    EXPECT_FALSE(files::exists(b->file("sync-state.json")));
    EXPECT_EQ(b->read("history.json"), beforeHistory);
}

TEST_F(CloudSyncNetworkTest, ARaceGivesOneConflictOneMergeAndOneRetry) {
    auto a = computer("alpha");
    auto b = computer("beta");
    a->write("replacements.json", rulesFile({{"teh", "the"}}).dump(2));
    signIn(*a);
    signIn(*b);
    ASSERT_EQ(b->read("replacements.json"), a->read("replacements.json"));

    a->write("replacements.json", rulesFile({{"teh", "the"}, {"alpha", "ALPHA"}}).dump(2));
    b->write("replacements.json", rulesFile({{"teh", "the"}, {"beta", "BETA"}}).dump(2));
    // Beta has read the account; alpha's upload lands before beta's.
    // (The hook runs on beta's sync queue: alpha's pass is started on the main queue, which the
    // test keeps spinning, and beta's upload waits for it.)
    b->hooked.hook = [&] {
        std::promise<void> alphaDone;
        real.main().post([&] { a->sync->syncNow([&](const SyncReport&) { alphaDone.set_value(); }); });
        alphaDone.get_future().wait();
    };
    const std::size_t conflictsBefore = server.count("PUT /v1/sync/replacements 409");
    const SyncReport report = b->pass();
    EXPECT_FALSE(report.error) << *report.error;
    EXPECT_EQ(report.merged, std::vector<std::string>{"replacements"});
    EXPECT_EQ(server.count("PUT /v1/sync/replacements 409") - conflictsBefore, 1u);

    std::set<std::string> froms;
    const json rules = json::parse(b->read("replacements.json"));
    for (const auto& r : rules["rules"]) froms.insert(r["from"]);
    EXPECT_EQ(froms, (std::set<std::string>{"teh", "alpha", "beta"}));
    a->pass();
    EXPECT_EQ(a->read("replacements.json"), b->read("replacements.json"));
    EXPECT_EQ(server.count("PUT /v1/sync/replacements 409") - conflictsBefore, 1u);
}

TEST_F(CloudSyncNetworkTest, ATickUnder300SecondsWithoutChangesSendsNothing) {
    auto a = computer("alpha");
    a->write(".env", "POLISH=1\n");
    signIn(*a);
    const std::size_t before = server.requests().size();

    executor.shift(seconds(120));
    a->sync->tick();
    test::spinFor(200);
    EXPECT_EQ(server.requests().size(), before);

    a->write(".env", "POLISH=0\n");
    EXPECT_TRUE(a->sync->localChanged());
    a->sync->tick();
    ASSERT_TRUE(spinUntil([&] { return server.count("PUT /v1/sync/env 200") == 2; }));
    spinUntil([&] { return !a->sync->passRunning(); });
    EXPECT_FALSE(a->sync->localChanged());

    const std::size_t afterUpload = server.requests().size();
    executor.shift(seconds(250));  // 250 s after the last pass began
    a->sync->tick();
    test::spinFor(200);
    EXPECT_EQ(server.requests().size(), afterUpload);
    executor.shift(seconds(60));
    a->sync->tick();
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == afterUpload + 1; }));
    EXPECT_EQ(server.requests().back(), "GET /v1/sync 200");
}

TEST_F(CloudSyncNetworkTest, SignInLinksThatWereNotAskedForAreRefusedAndLogged) {
    auto a = computer("alpha");
    const std::string stale = a->sync->beginSignIn();
    const std::string staleState = stale.substr(stale.find("state=") + 6, stale.find('&') - stale.find("state=") - 6);
    const std::string connect = a->sync->beginSignIn();
    const std::string state = connect.substr(connect.find("state=") + 6, connect.find('&') - connect.find("state=") - 6);
    ASSERT_NE(state, staleState);
    EXPECT_EQ(state.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(state.size(), 32u);

    const std::string token = "kq_0123456789abcdef";
    const std::string refused[] = {
        "hushnote://auth?token=" + token + "&state=forged",
        "hushnote://auth?token=" + token + "&state=" + staleState,
        "hushnote://auth?token=" + token,
        "hushnote://auth?token=sk_0123456789&state=" + state,
        "hushnote://auth?state=" + state,
        "hushnote://other?token=" + token + "&state=" + state,
        "https://auth?token=" + token + "&state=" + state,
    };
    for (const auto& link : refused) {
        const std::size_t lines = a->log.size();
        EXPECT_FALSE(a->sync->handle(link)) << link;
        ASSERT_EQ(a->log.size(), lines + 1);
        EXPECT_EQ(a->log.back(), CloudSync::kIgnoredLinkLine);
    }
    EXPECT_FALSE(a->sync->signedIn());
    EXPECT_FALSE(files::exists(a->file("account.json")));

    // A fresh process (no sign-in pending) refuses even a well-formed link.
    auto b = computer("beta");
    EXPECT_FALSE(b->sync->handle("hushnote://auth?token=" + token + "&state=" + state));
    EXPECT_FALSE(b->sync->signedIn());
    EXPECT_EQ(a->logText().find(token), std::string::npos);

    // A wrong password gets the form again, and no link.
    std::string page;
    EXPECT_EQ(test::browserSignIn(connect, test::SyncServerProcess::kEmail, "wrong", &page), "");
    EXPECT_NE(page.find("name=\"state\" value=\"" + state + "\""), std::string::npos);
}

// Stand-ins that break the protocol in the ways a real network does; the local files stay whole
// and a later pass against the real service recovers.
TEST_F(CloudSyncNetworkTest, BadRepliesNeverTearOrLoseALocalFile) {
    auto a = computer("alpha");
    const std::string env = "POLISH=1\nMODEL=soniox/stt-rt\n";
    const std::string rules = rulesFile({{"teh", "the"}}).dump(2);
    const std::string history = R"([{"date":100,"text":"keep me","id":"h1"}])";
    a->write(".env", env);
    a->write("replacements.json", rules);
    a->write("history.json", history);
    signIn(*a);
    const std::string account = a->read("account.json");

    test::LocalHttpServer bad;
    a->url = bad.base() + "/";
    const std::string bigBlob(50u * 1024 * 1024, 'x');
    const json notJSONHistory = {{"blobs", {{"history", {{"data", "<<not json>>"}, {"updatedAt", "later"}}}}}};
    const std::string bigHistory =
        json{{"blobs", {{"history", {{"data", "[" + bigBlob + "]"}, {"updatedAt", "later"}}}}}}.dump();
    const json changedEnv = {{"blobs", {{"env", {{"data", "POLISH=0\n"}, {"updatedAt", "later"}}}}}};
    struct Case {
        const char* name;
        std::function<test::RawAnswer(const test::HttpExchange&)> reply;
        const char* error;
    };
    auto reply = [](int status, const std::string& body) {
        return test::RawAnswer{"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body};
    };
    const Case cases[] = {
        {"garbage", [](const test::HttpExchange&) { return test::RawAnswer{"\x01\x02garbage\r\n\r\n"}; },
         "Can't reach the sync service"},
        {"not JSON", [&](const test::HttpExchange&) { return reply(200, "{{{"); }, "Sync failed (HTTP 200)"},
        {"server error", [&](const test::HttpExchange&) { return reply(500, "oops"); }, "Sync failed (HTTP 500)"},
        {"history not JSON", [&](const test::HttpExchange& x) { return x.method == "GET" ? reply(200, notJSONHistory.dump()) : reply(500, ""); },
         "Sync failed (HTTP 500)"},
        {"50 MB history", [&](const test::HttpExchange& x) { return x.method == "GET" ? reply(200, bigHistory) : reply(500, ""); },
         "Sync failed (HTTP 200)"},
        {"vanishes before the download", [&](const test::HttpExchange& x) {
             const std::string body = changedEnv.dump();
             return x.method == "GET" ? test::RawAnswer{reply(200, body).bytes.substr(0, 80)} : reply(500, "");
         }, "Can't reach the sync service"},
        {"vanishes mid-pass", [&](const test::HttpExchange& x) {
             return x.method == "GET" ? reply(200, notJSONHistory.dump()) : test::RawAnswer{"", true};
         }, "Can't reach the sync service"},
    };
    for (const auto& c : cases) {
        bad.rawHandler = c.reply;
        const SyncReport report = a->pass();
        EXPECT_EQ(report.error, std::optional<std::string>(c.error)) << c.name;
        EXPECT_EQ(a->read(".env"), env) << c.name;
        EXPECT_EQ(a->read("replacements.json"), rules) << c.name;
        EXPECT_EQ(a->read("history.json"), history) << c.name;
        EXPECT_EQ(a->read("account.json"), account) << c.name;
        EXPECT_FALSE(files::exists(a->file("history.json.sync-tmp"))) << c.name;
    }

    // Back on the real service: nothing was lost, and the next pass agrees again.
    a->url = server.url();
    a->write("history.json", R"([{"date":200,"text":"new","id":"h2"},{"date":100,"text":"keep me","id":"h1"}])");
    const SyncReport report = a->pass();
    EXPECT_FALSE(report.error);
    EXPECT_EQ(a->sync->syncedKinds().size(), 3u);
    auto fresh = computer("gamma");
    signIn(*fresh);
    EXPECT_EQ(fresh->read("history.json"), a->read("history.json"));
}

TEST_F(CloudSyncNetworkTest, ABlobOf50MegabytesIsRefusedByTheService) {
    auto a = computer("alpha");
    a->write("history.json", "[]");
    signIn(*a);
    a->write("history.json", "[{\"text\":\"" + std::string(50u * 1024 * 1024, 'y') + "\",\"date\":1}]");
    const SyncReport report = a->pass();
    EXPECT_EQ(report.error, "Sync failed (HTTP 413)");
    EXPECT_EQ(server.count("PUT /v1/sync/history 413"), 1u);
    // The service is still there.
    a->write("history.json", R"([{"date":1,"text":"small"}])");
    EXPECT_FALSE(a->pass().error);
}

}  // namespace
}  // namespace murmurly
