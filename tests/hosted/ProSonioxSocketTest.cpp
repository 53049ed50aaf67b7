// The hosted stream socket in virtual time, carrying a real Soniox transcriber: admission, the
// session's stream socket with the account's token, frames queued before it exists, tokens back,
// one completion, every failure reported once with the user's message, the service's requested
// wait, and a finished clip that the service refuses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "audio/AudioEnhance.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "hosted/ProSonioxSocket.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeNetwork.h"
#include "settings/Config.h"
#include "speech/FileTranscription.h"
#include "speech/SonioxTranscriber.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

using nlohmann::json;
using platform::FakeWebSocket;
using platform::HttpResponse;
using platform::WebSocketMessage;

class ProSonioxSocketTest : public ::testing::Test {
public:
    void SetUp() override {
        pro = Pro::make({executor, http, [] { return std::string("https://pro.test/"); }, [this] { return token; },
                         nullptr, {}});
        admit = [](const json& body) {
            return HttpResponse{200, {}, json{{"id", "s1"}, {"delaySeconds", 0}, {"requestId", body["requestId"]}}.dump()};
        };
        http.responder = [this](const platform::HttpRequest& r) -> std::optional<Result<HttpResponse>> {
            paths.push_back(r.method + " " + r.url.substr(std::string("https://pro.test/").size()));
            if (r.url.ends_with("v1/pro/sessions")) {
                admitBody = json::parse(r.body);
                return Result<HttpResponse>(admit(admitBody));
            }
            return Result<HttpResponse>(HttpResponse{200, {}, R"({"ok":true})"});
        };
        sockets.onConnect = [](FakeWebSocket& s) { s.open(); };
    }

    // A streaming transcriber over a fresh hosted socket; its completions and the socket's
    // failures are recorded.
    std::shared_ptr<speech::SonioxTranscriber> startStream(Pro::Waiting waiting = {}) {
        socket = ProSonioxSocket::make(
            pro, sockets, executor, "stt-rt-v5", [this](ProFailure f) { failures.push_back(f.message); },
            std::move(waiting));
        speech::SonioxTranscriber::Options o;
        o.key = Pro::kKey;
        o.model = "stt-rt-v5";
        o.socket = socket;
        auto t = speech::SonioxTranscriber::make(executor, std::move(o));
        t->startStream({}, speech::SonioxTranscriber::kStreamTimeout, nullptr, nullptr,
                       [this](Result<std::string> r) { results.push_back(r.ok() ? "=" + r.value() : r.message()); });
        return t;
    }
    std::vector<std::string> frames() {
        std::vector<std::string> out;
        for (const auto& m : sockets.last().sent())
            out.push_back(m.kind == WebSocketMessage::Kind::text ? m.data : "<bin " + std::to_string(m.data.size()) + ">");
        return out;
    }

    FakeExecutor executor;
    platform::FakeHttpClient http;
    platform::FakeWebSocketClient sockets;
    std::optional<std::string> token = "kq_token";
    std::function<HttpResponse(const json&)> admit;
    json admitBody;
    std::vector<std::string> paths;
    std::shared_ptr<Pro> pro;
    std::shared_ptr<ProSonioxSocket> socket;
    std::vector<std::string> results;
    std::vector<std::string> failures;
};

TEST_F(ProSonioxSocketTest, StreamsThroughTheAdmittedSessionAndCompletesOnce) {
    auto t = startStream();
    // Audio recorded before the session exists waits for it, in order.
    t->appendPCM(std::string(1000, 'a'));
    EXPECT_EQ(sockets.socketCount(), 0u);
    executor.runUntilIdle();
    EXPECT_EQ(admitBody["kind"], "transcribe");
    EXPECT_EQ(admitBody["model"], "stt-rt-v5");
    ASSERT_EQ(sockets.socketCount(), 1u);
    EXPECT_EQ(sockets.last().request().url, "wss://pro.test/v1/pro/sessions/s1/stream");
    EXPECT_EQ(platform::findHeader(sockets.last().request().headers, "Authorization"), "Bearer kq_token");
    t->appendPCM(std::string(500, 'b'));
    executor.runUntilIdle();
    auto f = frames();
    ASSERT_EQ(f.size(), 3u);
    const json config = json::parse(f[0]);
    EXPECT_EQ(config["model"], "stt-rt-v5");
    EXPECT_EQ(config["audio_format"], "pcm_s16le");
    EXPECT_EQ(f[1], "<bin 1000>");
    EXPECT_EQ(f[2], "<bin 500>");

    sockets.last().deliverText(R"({"tokens":[{"text":"Hello","is_final":true},{"text":" wor","is_final":false}]})");
    t->endStream();
    executor.runUntilIdle();
    EXPECT_EQ(frames().back(), "");
    sockets.last().deliverText(R"({"tokens":[{"text":" world","is_final":true}],"finished":true})");
    sockets.last().deliverText(R"({"tokens":[{"text":" again","is_final":true}],"finished":true})");
    executor.runUntilIdle();
    EXPECT_EQ(results, std::vector<std::string>{"=Hello world"});
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(sockets.last().isClosed());
    // The session is given back once its stream is over.
    EXPECT_EQ(paths.back(), "DELETE v1/pro/sessions/s1");
}

TEST_F(ProSonioxSocketTest, EachFailureIsReportedOnceWithItsMessage) {
    struct Case {
        const char* name;
        std::function<void(ProSonioxSocketTest&)> arrange;
        std::function<void(FakeWebSocket&)> onSocket;
        const char* message;
    };
    const Case cases[] = {
        {"no account", [](ProSonioxSocketTest& f) { f.token.reset(); }, nullptr, "Sign in to use Murmurly Pro"},
        {"refused admission",
         [](ProSonioxSocketTest& f) {
             f.admit = [](const json&) { return HttpResponse{402, {}, R"({"error":"Your Pro plan has ended"})"}; };
         },
         nullptr, "Your Pro plan has ended"},
        {"over the hours",
         [](ProSonioxSocketTest& f) {
             f.admit = [](const json& b) {
                 return HttpResponse{200, {}, json{{"id", "s1"}, {"delaySeconds", 900}, {"requestId", b["requestId"]}}.dump()};
             };
         },
         nullptr, "skipped — over this month's Pro hours, requests wait 900s"},
        {"refused upgrade", nullptr,
         [](FakeWebSocket& s) { s.fail({platform::WebSocketError::Kind::upgradeRejected, "refused", 403}); },
         "Murmurly Pro is unavailable (HTTP 403)"},
        {"broken connection", nullptr,
         [](FakeWebSocket& s) { s.fail({platform::WebSocketError::Kind::connection, "Connection refused", 0}); },
         "Couldn't reach Murmurly Pro — Connection refused"},
        {"closed by the service", nullptr, [](FakeWebSocket& s) { s.peerClose(1011, "overloaded"); },
         "Couldn't reach Murmurly Pro — the stream closed (code 1011: overloaded)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        results.clear();
        failures.clear();
        paths.clear();
        if (c.arrange) c.arrange(*this);
        const std::size_t before = sockets.socketCount();
        auto t = startStream();
        t->appendPCM(std::string(640, 'a'));
        executor.runUntilIdle();
        if (c.onSocket) {
            ASSERT_EQ(sockets.socketCount(), before + 1);
            c.onSocket(sockets.last());
            executor.runUntilIdle();
        } else {
            EXPECT_EQ(sockets.socketCount(), before);  // no stream without a session
        }
        t->endStream();
        executor.runUntilIdle();
        EXPECT_EQ(failures, std::vector<std::string>{c.message});
        EXPECT_EQ(results.size(), 1u);
        EXPECT_EQ(socket->failure()->message, c.message);
        // Later sends fail at once with the same message.
        std::optional<std::string> sendError;
        socket->send(WebSocketMessage::text("late"), [&](std::optional<std::string> e) { sendError = e; });
        EXPECT_EQ(sendError, std::string(c.message));
        if (c.onSocket) {
            EXPECT_EQ(paths.back(), "DELETE v1/pro/sessions/s1");
        }
        token = "kq_token";
    }
}

TEST_F(ProSonioxSocketTest, ClosedWhileAdmittingOpensNothingAndGivesTheSessionBack) {
    socket = ProSonioxSocket::make(pro, sockets, executor, "stt-rt-v5", [this](ProFailure f) { failures.push_back(f.message); });
    bool answered = false;
    socket->receive([&](Result<speech::SonioxSocket::Message>) { answered = true; });
    socket->resume();
    socket->close();
    executor.runUntilIdle();
    EXPECT_EQ(sockets.socketCount(), 0u);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(paths, (std::vector<std::string>{"POST v1/pro/sessions", "DELETE v1/pro/sessions/s1"}));
}

// A discarded recording cancels its transcriber, which closes the socket: during the service's
// wait that gives the session back and sends nothing.
TEST_F(ProSonioxSocketTest, TheRequestedWaitIsCountedDownAndAStreamCancelledDuringItSendsNothing) {
    admit = [](const json& body) {
        return HttpResponse{200, {}, json{{"id", "s1"}, {"delaySeconds", 3}, {"requestId", body["requestId"]}}.dump()};
    };
    for (const bool cancelDuringTheWait : {false, true}) {
        SCOPED_TRACE(cancelDuringTheWait ? "cancelled during the wait" : "waited out");
        paths.clear();
        results.clear();
        std::vector<int> waits;
        const std::size_t before = sockets.socketCount();
        auto t = startStream([&](int left) { waits.push_back(left); });
        t->appendPCM(std::string(640, 'a'));
        executor.runUntilIdle();
        EXPECT_EQ(waits, std::vector<int>{3});
        executor.advanceBy(seconds(1.5));
        EXPECT_EQ(sockets.socketCount(), before);  // nothing goes out while the service asks to wait
        if (cancelDuringTheWait) {
            t->cancel();
            executor.advanceBy(seconds(10));
            EXPECT_EQ(waits, (std::vector<int>{3, 2}));
            EXPECT_EQ(sockets.socketCount(), before);
            EXPECT_EQ(paths, (std::vector<std::string>{"POST v1/pro/sessions", "DELETE v1/pro/sessions/s1"}));
            EXPECT_EQ(results, std::vector<std::string>{speech::Soniox::kCancelled});
        } else {
            executor.advanceBy(seconds(1.5));
            EXPECT_EQ(waits, (std::vector<int>{3, 2, 1}));
            ASSERT_EQ(sockets.socketCount(), before + 1);
            const auto f = frames();
            ASSERT_EQ(f.size(), 2u);
            EXPECT_EQ(f[1], "<bin 640>");
            t->cancel();
            executor.runUntilIdle();
        }
    }
    EXPECT_TRUE(failures.empty());
}

// A finished clip of a covered Soniox model goes through the service's stream; when the service
// refuses it, the user reads the service's reason, not the transcriber's "connection ended".
TEST_F(ProSonioxSocketTest, AClipTheServiceRefusesFailsWithTheServicesMessage) {
    test::TempDir home;
    platform::FakeLoginItems loginItems;
    Config::Options o;
    o.home = home.path();
    o.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    o.mainQueue = &executor.main();
    o.loginItems = &loginItems;
    Config config(std::move(o));
    const auto clip = home.path() / "clip.wav";
    ASSERT_TRUE(files::writeFileAtomically(clip, AudioEnhance::write(std::vector<std::int16_t>(16000, 900), 16000)));
    speech::FileTranscription::Dependencies d{config, executor, http, sockets, {}, {}, {}, {}, {}, {}};
    d.glossaryTerms = [] { return std::vector<std::string>{}; };
    d.hostedCovers = [](const std::string& m) { return m == "stt-rt-v5"; };
    d.hostedSonioxSocket = [this](const std::string& model) -> std::shared_ptr<speech::SonioxSocket> {
        return ProSonioxSocket::make(pro, sockets, executor, model);
    };
    speech::FileTranscription transcription(std::move(d));

    admit = [](const json&) { return HttpResponse{402, {}, R"({"error":"Your Pro plan has ended"})"}; };
    std::vector<std::string> outcomes;
    transcription.transcribe(clip, "stt-rt-v5", [&](Result<std::string> r) {
        outcomes.push_back(r.ok() ? "=" + r.value() : r.message());
    });
    executor.runUntilIdle();
    EXPECT_EQ(outcomes, std::vector<std::string>{"Your Pro plan has ended"});
    EXPECT_EQ(sockets.socketCount(), 0u);
    executor.advanceBy(std::chrono::hours(1));
}

}  // namespace
}  // namespace murmurly
