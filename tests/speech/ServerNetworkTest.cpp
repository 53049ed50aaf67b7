// The user's own transcription server over real HTTP: the Qt client sends the OpenAI form to an
// in-process stand-in on 127.0.0.1 that checks every part, and its refusals and broken replies
// reach the user as the OpenRouter path's do.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "audio/AudioEnhance.h"
#include "base/Files.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"
#include "platform/linux/QtWebSocketClient.h"
#include "settings/Config.h"
#include "speech/FileTranscription.h"
#include "speech/TranscriptionRequests.h"
#include "test_support/TempDir.h"
#include "LocalServers.h"

namespace murmurly::speech {
namespace {

using test::HttpAnswer;
using test::HttpExchange;

class ServerNetworkTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "speech_server_network_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        Config::Options o;
        o.home = home.path();
        o.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        o.mainQueue = &executor.main();
        o.loginItems = &loginItems;
        config = std::make_unique<Config>(std::move(o));
        config->set("MODEL", std::string("server/large-v3"));
        config->set(kTranscriptionServerURLKey, http.base() + "/");
        config->set(kTranscriptionServerKeyKey, std::string("my-own-key"));
        std::vector<std::int16_t> s(16000);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(((i * 7) % 400) * 20 - 4000);
        clip = home.path() / "clip.wav";
        ASSERT_TRUE(files::writeFileAtomically(clip, AudioEnhance::write(s, 16000)));
    }
    std::string transcribe() {
        FileTranscription t({*config, executor, client, sockets, {}, {}, {}, {}, {}, {}});
        std::optional<Result<std::string>> result;
        t.transcribe(clip, [&](Result<std::string> r) { result = std::move(r); });
        QElapsedTimer timer;
        timer.start();
        while (!result && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (!result) return "<no completion>";
        return result->ok() ? "=" + result->value() : result->message();
    }

    test::TempDir home;
    platform::QtExecutor executor;
    platform::QtHttpClient client;
    platform::QtWebSocketClient sockets;
    platform::FakeLoginItems loginItems;
    std::unique_ptr<Config> config;
    test::LocalHttpServer http;
    std::filesystem::path clip;
};

TEST_F(ServerNetworkTest, TheOpenAIFormReachesTheServerAndItsAnswersAreRead) {
    std::vector<std::string> problems;
    HttpAnswer answer{200, R"({"text":"transcribed at home"})"};
    http.handler = [&](const HttpExchange& exchange) {
        HttpExchange x = exchange;
        if (x.method != "POST" || x.target != "/v1/audio/transcriptions") problems.push_back("target " + x.target);
        if (x.headers["authorization"] != "Bearer my-own-key") problems.push_back("key header");
        const std::string type = x.headers["content-type"];
        const std::string prefix = "multipart/form-data; boundary=";
        if (!type.starts_with(prefix)) {
            problems.push_back("content type " + type);
            return answer;
        }
        const std::string b = type.substr(prefix.size());
        const std::string head = "--" + b + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nlarge-v3\r\n--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n" +
                                 "Content-Type: audio/wav\r\n\r\n";
        const std::string tail = "\r\n--" + b + "--\r\n";
        if (!x.body.starts_with(head) || !x.body.ends_with(tail) || x.body.compare(head.size(), 4, "RIFF") != 0)
            problems.push_back("multipart body");
        return answer;
    };
    EXPECT_EQ(transcribe(), "=transcribed at home");
    EXPECT_EQ(http.seen.size(), 1u);

    answer = {401, R"({"error":{"message":"Invalid API key"}})"};
    EXPECT_EQ(transcribe(), "Invalid API key");
    answer = {500, "Internal Server Error"};
    EXPECT_EQ(transcribe(), "Bad response from your transcription server");
    answer = {200, R"({"segments":[]})"};
    EXPECT_EQ(transcribe(), "Unexpected response (HTTP 200)");
    EXPECT_TRUE(problems.empty()) << problems.front();

    // Nobody listening: the transport's own message, as for any service.
    config->set(kTranscriptionServerURLKey, std::string("http://127.0.0.1:1"));
    const std::string refused = transcribe();
    EXPECT_FALSE(refused.starts_with("=")) << refused;
    EXPECT_FALSE(refused.empty());
}

}  // namespace
}  // namespace murmurly::speech
