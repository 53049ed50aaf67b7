// The iFlytek transcriber in virtual time over the fake WebSocket: the signed URL, pacing, result
// assembly and every failure message, each ending in exactly one completion.

#include <gtest/gtest.h>

#include "base/Crypto.h"
#include "base/FakeExecutor.h"
#include "platform/fake/FakeNetwork.h"
#include "speech/XfyunTranscriber.h"

namespace murmurly::speech {
namespace {

using platform::FakeWebSocket;

std::string result(long long sn, const std::string& text, int status, const std::string& extra = "") {
    std::string inner = R"({"sn":)" + std::to_string(sn) + extra + R"(,"ws":[{"cw":[{"w":")" + text + R"("}]}]})";
    return R"({"header":{"code":0,"message":"success","sid":"iat-1","status":)" + std::to_string(status) +
           R"(},"payload":{"result":{"text":")" + crypto::base64(inner) + R"("}}})";
}

class XfyunTranscriberTest : public ::testing::Test {
public:
    std::shared_ptr<XfyunTranscriber> make(int frameMs = 0) {
        XfyunTranscriber::Options o;
        o.credentials = {"app-1", "key-1", "secret-1"};
        o.engine = XfyunEngine::zh;
        o.frameIntervalMs = frameMs;
        o.client = &sockets;
        o.log = [this](const std::string& l) { logged.push_back(l); };
        auto t = XfyunTranscriber::make(executor, std::move(o));
        made.push_back(t);
        return t;
    }
    // A dictation still in flight when a test ends is ended by its time-out, as it would be in
    // use; then no transcriber may be left (one that outlived its completion would keep its
    // socket and frames).
    void TearDown() override {
        executor.advanceBy(std::chrono::hours(1));
        for (const auto& t : made) EXPECT_TRUE(t.expired());
    }
    void run(std::string pcm, std::vector<std::string> terms = {}, int frameMs = 0) {
        make(frameMs)->transcribe(std::move(pcm), std::move(terms), std::chrono::seconds(90),
                                  [this](Result<std::string> r) { results.push_back(std::move(r)); });
        executor.runUntilIdle();
    }
    FakeWebSocket& socket() { return sockets.last(); }
    std::string only() {
        EXPECT_EQ(results.size(), 1u);
        if (results.empty()) return "<none>";
        return results[0].ok() ? "=" + results[0].value() : results[0].message();
    }

    FakeExecutor executor;
    platform::FakeWebSocketClient sockets;
    std::vector<Result<std::string>> results;
    std::vector<std::string> logged;
    std::vector<std::weak_ptr<XfyunTranscriber>> made;
};

TEST_F(XfyunTranscriberTest, SignsTheUrlSendsAllFramesAndAssemblesWithCorrections) {
    executor.setWallTime(std::chrono::system_clock::from_time_t(784111777));
    run(std::string(3000, 'a'), {"Murmurly", "讯飞"});
    const std::string& url = socket().request().url;
    EXPECT_TRUE(url.starts_with("wss://iat.xf-yun.com/v1?authorization=")) << url;
    EXPECT_NE(url.find("&date=Sun%2C%2006%20Nov%201994%2008%3A49%3A37%20GMT&host=iat.xf-yun.com"), std::string::npos);
    EXPECT_TRUE(socket().request().headers.empty());
    ASSERT_EQ(socket().sent().size(), 4u);  // 1280 + 1280 + 440 bytes, then the closing frame
    EXPECT_NE(socket().sent()[0].data.find(R"("dhw":"dhw=utf-8;Murmurly|讯飞")"), std::string::npos);
    EXPECT_NE(socket().sent()[3].data.find(R"("seq":4,"status":2)"), std::string::npos);
    EXPECT_EQ(logged.at(0), "Transcribing with 2 glossary term(s) as hotwords (21 chars)");

    socket().deliverText(result(1, "你", 1));
    socket().deliverText(result(2, "号", 1));
    socket().deliverText(result(3, "你好", 1, R"(,"pgs":"rpl","rg":[1,2])"));
    socket().deliverText(result(4, "。", 2));
    executor.runUntilIdle();
    EXPECT_EQ(only(), "=你好。");
    EXPECT_EQ(logged.back(), "iFlytek answered in 0.0 s (sid iat-1)");
    EXPECT_EQ(socket().closeCode(), 1000);
}

TEST_F(XfyunTranscriberTest, PacesFramesByTheInterval) {
    run(std::string(2561, 'a'), {}, 40);
    EXPECT_EQ(socket().sent().size(), 1u);
    executor.advanceBy(std::chrono::milliseconds(39));
    EXPECT_EQ(socket().sent().size(), 1u);
    executor.advanceBy(std::chrono::milliseconds(1));
    EXPECT_EQ(socket().sent().size(), 2u);
    executor.advanceBy(std::chrono::milliseconds(80));
    EXPECT_EQ(socket().sent().size(), 4u);
}

TEST_F(XfyunTranscriberTest, SixtySecondsIsTheLimit) {
    run(std::string(1'920'000, 'a'));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(socket().sent().size(), 1501u);
    results.clear();
    const std::size_t sockets0 = sockets.socketCount();
    run(std::string(1'923'200, 'a'));  // 60.1 s
    EXPECT_EQ(results.back().message(), "iFlytek takes at most 60 s per dictation — this one is 60 s");
    EXPECT_EQ(sockets.socketCount(), sockets0);
}

TEST_F(XfyunTranscriberTest, FailuresEndInOneCompletionWithTheirMessage) {
    using Kind = platform::WebSocketError::Kind;
    struct Case {
        const char* name;
        std::function<void(XfyunTranscriberTest&)> fault;
        const char* message;
    };
    const Case cases[] = {
        {"upgrade refused", [](auto& s) { s.socket().fail({Kind::upgradeRejected, "HTTP 401", 401}); },
         "iFlytek refused the connection — check the AppID, key and secret, and that the model's service is enabled "
         "for this app"},
        // The first frame is still waiting for the connection: it is refused too, after the
        // refusal, which must be what the user hears.
        {"upgrade refused, frame waiting",
         [](auto& s) { s.socket().fail({Kind::upgradeRejected, "Unhandled http status code: 401", 401}); },
         "iFlytek refused the connection — check the AppID, key and secret, and that the model's service is enabled "
         "for this app"},
        {"unreachable", [](auto& s) { s.socket().fail({Kind::connection, "Connection refused", 0}); },
         "Couldn't reach iFlytek — Connection refused"},
        {"closed early", [](auto& s) { s.socket().peerClose(1006); }, "iFlytek closed the socket early (code 1006)"},
        {"not a reply", [](auto& s) { s.socket().deliverText("{}"); }, "Bad response from iFlytek"},
        {"error code",
         [](auto& s) { s.socket().deliverText(R"({"header":{"code":10165,"message":"invalid handle","status":2}})"); },
         "iFlytek error 10165: invalid handle"},
        {"heard nothing", [](auto& s) { s.socket().deliverText(result(1, " ", 2)); }, "iFlytek heard nothing"},
        {"send failed",
         [](auto& s) {
             // Sends of the next dictation are completed by hand.
             s.socket().completeSend(std::string("broken pipe"));
         },
         "Sending to iFlytek failed — broken pipe"},
        {"time-out", [](auto& s) { s.executor.advanceBy(std::chrono::seconds(90)); },
         "iFlytek did not answer within 90 s"},
    };
    for (const auto& c : cases) {
        results.clear();
        const std::string name = c.name;
        sockets.onConnect = [name](FakeWebSocket& s) {
            s.autoCompleteSends = name != "send failed" && name != "upgrade refused, frame waiting";
        };
        run(std::string(100, 'a'));
        c.fault(*this);
        executor.runUntilIdle();
        socket().deliverText(result(1, "late", 2));
        socket().peerClose(1000);
        executor.advanceBy(std::chrono::seconds(100));
        EXPECT_EQ(only(), c.message) << c.name;
        EXPECT_TRUE(socket().isClosed()) << c.name;
    }
    EXPECT_EQ(logged.back(), "iFlytek returned no transcript (sid iat-1) — treating as a failure, not an empty paste");
}

}  // namespace
}  // namespace murmurly::speech
