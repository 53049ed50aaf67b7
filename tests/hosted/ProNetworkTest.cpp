// The hosted stream through the real Qt clients against an in-process stand-in on 127.0.0.1 that
// admits the session over HTTP and carries the Soniox real-time protocol on the session's stream
// socket: the account's token on both, the configuration first, the audio, the tokens back, one
// completion; and a refused stream reported with the service's status.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include "hosted/ProSonioxSocket.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"
#include "platform/linux/QtWebSocketClient.h"
#include "speech/SonioxRecordingSession.h"
#include "../speech/LocalServers.h"

namespace murmurly {
namespace {

using test::HttpAnswer;
using test::HttpExchange;

class ProNetworkTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "hosted_network_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    template <class P>
    bool spin(P done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return done();
    }
    void SetUp() override {
        service.http = [this](const HttpExchange& x) -> HttpAnswer {
            requests.push_back(x.method + " " + x.target);
            if (!x.headers.count("authorization") || x.headers.at("authorization") != "Bearer kq_token") return {401, R"({"error":"Sign in again"})"};
            if (x.method == "POST" && x.target == "/v1/pro/sessions") {
                const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(x.body)).object();
                kind = body["kind"].toString().toStdString();
                return {200, R"({"id":"s7","delaySeconds":0,"requestId":")" + body["requestId"].toString().toStdString() + "\"}"};
            }
            if (x.method == "DELETE") return {200, R"({"ok":true})"};
            return {404, "{}"};
        };
        service.gate = [this](const HttpExchange& x) {
            streamAuthorization = x.headers.count("authorization") ? x.headers.at("authorization") : "";
            requests.push_back("STREAM " + x.target);
            return refuseStream;
        };
        service.onSocket = [this](QWebSocket* ws, const HttpExchange&) {
            QObject::connect(ws, &QWebSocket::binaryMessageReceived, ws,
                             [this](const QByteArray& b) { audioBytes += static_cast<std::size_t>(b.size()); });
            QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this, ws](const QString& t) {
                if (configuration.empty()) {
                    configuration = t.toStdString();
                    return;
                }
                if (!t.isEmpty()) return;
                ws->sendTextMessage(R"({"tokens":[{"text":"Hosted","is_final":true},{"text":" words","is_final":true}],"finished":true})");
            });
        };
        pro = Pro::make({executor, http, [this] { return service.base("http") + "/"; },
                         [] { return std::optional<std::string>("kq_token"); }, nullptr, {}});
    }
    std::shared_ptr<speech::SonioxRecordingSession> session() {
        speech::SonioxRecordingSession::Options o;
        o.key = Pro::kKey;
        o.model = "stt-rt-v5";
        o.socket = socket = ProSonioxSocket::make(pro, sockets, executor, "stt-rt-v5",
                                                  [this](ProFailure f) { failures.push_back(f.message); });
        return speech::SonioxRecordingSession::make(executor, std::move(o));
    }

    platform::QtExecutor executor;
    platform::QtHttpClient http;
    platform::QtWebSocketClient sockets;
    test::LocalWebSocketServer service;
    std::shared_ptr<Pro> pro;
    std::shared_ptr<ProSonioxSocket> socket;
    std::vector<std::string> requests;
    std::vector<std::string> failures;
    std::string kind;
    std::string streamAuthorization;
    std::string configuration;
    std::size_t audioBytes = 0;
    int refuseStream = 0;
};

TEST_F(ProNetworkTest, AStreamRunsInTheAdmittedSessionAndEndsOnce) {
    auto s = session();
    const std::vector<std::int16_t> chunk(320, 1000);
    for (int i = 0; i < 50; ++i) s->appendPCM(std::span<const std::int16_t>(chunk));  // 1 s
    ASSERT_TRUE(spin([&] { return audioBytes == 32000u; })) << audioBytes;
    std::vector<Result<std::string>> results;
    s->finish([&](Result<std::string> r) { results.push_back(std::move(r)); });
    ASSERT_TRUE(spin([&] { return !results.empty(); }));
    spin([&] { return requests.size() >= 3; });
    ASSERT_TRUE(results[0].ok()) << results[0].message();
    EXPECT_EQ(results[0].value(), "Hosted words");
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(kind, "transcribe");
    EXPECT_EQ(streamAuthorization, "Bearer kq_token");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(configuration)).object()["audio_format"], "pcm_s16le");
    EXPECT_EQ(requests, (std::vector<std::string>{"POST /v1/pro/sessions", "STREAM /v1/pro/sessions/s7/stream",
                                                  "DELETE /v1/pro/sessions/s7"}));
    EXPECT_TRUE(failures.empty());
}

TEST_F(ProNetworkTest, ARefusedStreamIsReportedWithTheServicesStatus) {
    refuseStream = 403;
    auto s = session();
    std::optional<Result<std::string>> result;
    s->finish([&](Result<std::string> r) { result = std::move(r); });
    ASSERT_TRUE(spin([&] { return result.has_value(); }));
    EXPECT_FALSE(result->ok());
    EXPECT_EQ(failures, std::vector<std::string>{"Murmurly Pro is unavailable (HTTP 403)"});
    EXPECT_EQ(socket->failure()->message, "Murmurly Pro is unavailable (HTTP 403)");
}

}  // namespace
}  // namespace murmurly
