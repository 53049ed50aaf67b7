// The live Soniox session as the controller holds it: a session nobody finishes must not keep its
// stream open, and one that was finished still delivers after the controller lets go.

#include <gtest/gtest.h>

#include "app/SonioxLiveSession.h"
#include "base/FakeExecutor.h"
#include "platform/fake/FakeNetwork.h"

namespace murmurly {
namespace {

class SonioxLiveSessionTest : public ::testing::Test {
protected:
    SonioxLiveSessionTest() {
        sockets.onConnect = [](platform::FakeWebSocket& s) { s.open(); };
    }
    std::unique_ptr<SonioxLiveSession> open() {
        speech::SonioxRecordingSession::Options o;
        o.fileURL = "/tmp/clip.wav";
        o.key = "k";
        o.model = "stt-rt-v5";
        o.client = &sockets;
        o.endpoint = "wss://soniox.test/transcribe-websocket";
        auto session = std::make_unique<SonioxLiveSession>(speech::SonioxRecordingSession::make(executor, std::move(o)));
        executor.runUntilIdle();
        return session;
    }
    FakeExecutor executor;
    platform::FakeWebSocketClient sockets;
};

TEST_F(SonioxLiveSessionTest, ASessionDroppedUnfinishedClosesItsStreamAtOnce) {
    auto session = open();
    session->appendPCM(std::string(320, '\0'));
    executor.runUntilIdle();
    ASSERT_FALSE(sockets.last().isClosed());
    session.reset();
    executor.runUntilIdle();
    EXPECT_TRUE(sockets.last().isClosed());
}

TEST_F(SonioxLiveSessionTest, AFinishedSessionDeliversAfterTheControllerLetsGo) {
    auto session = open();
    std::optional<Result<std::string>> result;
    session->finish([&](Result<std::string> r) { result = std::move(r); });
    session.reset();
    executor.runUntilIdle();
    sockets.last().deliverText(R"({"tokens":[{"text":"kept","is_final":true}],"finished":true})");
    executor.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->value(), "kept");
}

}  // namespace
}  // namespace murmurly
