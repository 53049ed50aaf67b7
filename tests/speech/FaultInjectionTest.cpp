// Faults at every service edge, against the real Qt clients: a reply cut at every byte of its head
// and body, an answer dripped a byte a second, a reset after the headers, a certificate nobody
// signed, a WebSocket that breaks off mid-frame and an upgrade answered with 200. Every engine
// (OpenRouter, Gemini, Soniox for a file and while streaming, iFlytek) and Polish must end in its
// own failure message, never in a transcript, and within its time-out. The engines' time-outs are
// shortened to two seconds where they take one, so that a hang shows as the time-out message.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>
#include <map>
#include <set>

#include "audio/AudioEnhance.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"
#include "platform/linux/QtWebSocketClient.h"
#include "speech/Soniox.h"
#include "speech/SonioxTranscriber.h"
#include "speech/TranscriptionRequests.h"
#include "speech/XfyunTranscriber.h"
#include "text/PolishClient.h"
#include "LocalServers.h"
#include "LocalTlsServer.h"

namespace murmurly::speech {
namespace {

using test::HttpExchange;
using test::RawAnswer;

constexpr auto kShortTimeout = std::chrono::seconds(2);
constexpr qint64 kSlack = 1500;  // ms beyond the time-out that a failure may take to arrive
const std::string kTranscript = "So the build is broken again and nobody knows why";
const char* const kDash = "\xE2\x80\x94";

std::string httpReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string chatReply(const std::string& content) {
    QJsonObject message{{"role", "assistant"}, {"content", QString::fromStdString(content)}};
    QJsonObject choice{{"index", 0}, {"message", message}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact).toStdString();
}

std::string xfyunFinalReply() {
    const QByteArray inner = R"({"sn":1,"ws":[{"cw":[{"w":"你好"}]}]})";
    return R"({"header":{"code":0,"message":"success","sid":"iat01","status":2},"payload":{"result":{"text":")" +
           inner.toBase64().toStdString() + "\"}}}";
}

// The faults the servers can play, as a table.
struct Fault {
    const char* name;
    std::function<RawAnswer(const std::string& fullReply, const HttpExchange&)> answer;
};

class FaultInjectionTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "speech_fault_tests";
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

    // --- the engines, each run once against `base` -----------------------------------------------
    enum class Engine { openRouter, gemini, polish, sonioxFile, sonioxStream, xfyun };

    struct Outcome {
        bool succeeded = false;
        std::string message;  // the failure, or Polish's log note
        qint64 ms = 0;
    };

    Outcome run(Engine engine, const std::string& base) {
        QElapsedTimer clock;
        clock.start();
        std::optional<Result<std::string>> result;
        auto record = [&](Result<std::string> r) { executor.main().post([&result, r] { result = r; }); };
        const std::string wav = AudioEnhance::write(std::vector<std::int16_t>(3200, 500), 16000);
        std::shared_ptr<void> engineAlive;
        switch (engine) {
            case Engine::openRouter:
            case Engine::gemini: {
                const bool gemini = engine == Engine::gemini;
                TranscriptionSettings s;
                s.url = base + (gemini ? "/v1beta/interactions" : "/api/v1/audio/transcriptions");
                s.model = gemini ? "gemini-3.5-transcribe" : "openai/gpt-transcribe";
                s.apiKey = "key";
                auto request = gemini ? geminiRequest(wav, s, {}, {}) : openRouterRequest(wav, s, {}, {});
                EXPECT_EQ(request->timeout, kTranscriptionTimeout);
                request->timeout = kShortTimeout;
                http.send(std::move(*request), executor.main(), [&, gemini](Result<platform::HttpResponse> reply) {
                    result = handleTranscriptionReply(reply, gemini ? "Gemini" : "OpenRouter",
                                                      [gemini](const json::Json& j) {
                                                          return gemini ? geminiTranscript(j, {}) : openRouterTranscript(j);
                                                      });
                });
                break;
            }
            case Engine::polish: {
                PolishClient client{{http, executor.main(), [base] { return base; }}};
                PolishRequest request;
                request.text = kTranscript;
                request.key = "or-key";
                request.model = "google/gemini-2.5-flash-lite";
                request.timeout = std::chrono::duration<double>(kShortTimeout).count();
                std::optional<PolishOutcome> polished;
                client.apply(request, [&](PolishOutcome o) { polished = std::move(o); });
                EXPECT_TRUE(spin([&] { return polished.has_value(); })) << "Polish never completed";
                if (!polished) return {};
                // The transcript always comes back; only a changed text with its note is a success.
                EXPECT_EQ(polished->text == kTranscript, !polished->note || !polished->note->starts_with("Polished via"));
                return {polished->text != kTranscript, polished->note.value_or(""), clock.elapsed()};
            }
            case Engine::sonioxFile:
            case Engine::sonioxStream: {
                SonioxTranscriber::Options o;
                o.key = "sx-key";
                o.model = "stt-rt-v5";
                o.client = &sockets;
                o.endpoint = base + Soniox::kRealtimePath;
                auto t = SonioxTranscriber::make(executor, std::move(o));
                engineAlive = t;
                if (engine == Engine::sonioxFile) {
                    t->transcribe(wav, {}, kShortTimeout, false, record);
                } else {
                    t->startStream({}, kShortTimeout, {}, {}, record);
                    t->appendPCM(std::string(6400, '\x02'));
                    t->endStream(kShortTimeout);
                }
                break;
            }
            case Engine::xfyun: {
                XfyunTranscriber::Options o;
                o.credentials = {"xf-app", "xf-key", "xf-secret"};
                o.client = &sockets;
                o.baseURL = base;
                auto t = XfyunTranscriber::make(executor, std::move(o));
                engineAlive = t;
                t->transcribe(std::string(3200, '\x01'), {}, kShortTimeout, record);
                break;
            }
        }
        EXPECT_TRUE(spin([&] { return result.has_value(); })) << "no outcome";
        if (!result) return {};
        return {static_cast<bool>(*result), *result ? result->value() : result->message(), clock.elapsed()};
    }

    static bool webSocket(Engine e) { return e == Engine::sonioxFile || e == Engine::sonioxStream || e == Engine::xfyun; }
    static const char* name(Engine e) {
        switch (e) {
            case Engine::openRouter: return "OpenRouter";
            case Engine::gemini: return "Gemini";
            case Engine::polish: return "Polish";
            case Engine::sonioxFile: return "Soniox file";
            case Engine::sonioxStream: return "Soniox real-time";
            case Engine::xfyun: return "iFlytek";
        }
        return "";
    }

    // The whole good answer of each service: for HTTP the reply, for WebSockets the upgrade and
    // the first frame, which would end the dictation.
    static std::string goodAnswer(Engine e, const HttpExchange& x) {
        switch (e) {
            case Engine::openRouter: return httpReply(R"({"text":"hello there"})");
            case Engine::gemini: return httpReply(R"({"steps":[{"content":[{"type":"text","text":"hello"}]}]})");
            case Engine::polish: return httpReply(chatReply("So the build is broken again, nobody knows why"));
            case Engine::sonioxFile:
            case Engine::sonioxStream:
                return test::upgradeAnswer(x) +
                       test::serverTextFrame(R"({"tokens":[{"text":"hello","is_final":true}],"finished":true})");
            case Engine::xfyun: return test::upgradeAnswer(x) + test::serverTextFrame(xfyunFinalReply());
        }
        return {};
    }

    // Whether `message` is the engine's word for a connection that failed (not a time-out, not a
    // malformed answer that was read).
    static bool connectionFailure(Engine e, const std::string& message) {
        switch (e) {
            case Engine::openRouter:
            case Engine::gemini:
                return !message.empty() && message != "The request timed out." && !message.starts_with("Bad response") &&
                       !message.starts_with("Unexpected response");
            case Engine::polish:
                return message.starts_with("Polish skipped: ") && message != "Polish skipped: The request timed out." &&
                       message != "Polish skipped: empty answer";
            case Engine::sonioxFile:
            case Engine::sonioxStream: return message == Soniox::kConnectionEnded;
            case Engine::xfyun:
                return message.starts_with(std::string("Couldn't reach iFlytek ") + kDash) ||
                       message.starts_with("iFlytek closed the socket early (code ") ||
                       message.starts_with("iFlytek refused the connection");
        }
        return false;
    }

    // Points the right server at `fault` and runs `engine` against it.
    Outcome runWith(Engine engine, const std::function<RawAnswer(const HttpExchange&)>& fault) {
        if (webSocket(engine)) {
            wsServer.rawUpgrade = [fault](const HttpExchange& x) { return std::optional<RawAnswer>(fault(x)); };
            return run(engine, wsServer.base());
        }
        httpServer.rawHandler = fault;
        return run(engine, httpServer.base());
    }

    platform::QtExecutor executor;
    platform::QtHttpClient http;
    platform::QtWebSocketClient sockets;
    test::LocalHttpServer httpServer;
    test::LocalWebSocketServer wsServer;
};

constexpr FaultInjectionTest::Engine kEngines[] = {
    FaultInjectionTest::Engine::openRouter, FaultInjectionTest::Engine::gemini,
    FaultInjectionTest::Engine::polish,     FaultInjectionTest::Engine::sonioxFile,
    FaultInjectionTest::Engine::sonioxStream, FaultInjectionTest::Engine::xfyun,
};

// The good answer itself goes through: the faults below are what break it.
TEST_F(FaultInjectionTest, TheUncutAnswerSucceeds) {
    for (Engine e : kEngines) {
        const Outcome o = runWith(e, [e](const HttpExchange& x) { return RawAnswer{goodAnswer(e, x), true}; });
        EXPECT_TRUE(o.succeeded) << name(e) << ": " << o.message;
    }
}

TEST_F(FaultInjectionTest, AnAnswerCutAtEveryByteEndsInTheConnectionFailure) {
    for (Engine e : kEngines) {
        std::set<std::string> heard;
        std::size_t length = 0;
        for (std::size_t cut = 0; length == 0 || cut < length; ++cut) {
            const Outcome o = runWith(e, [e, cut, &length](const HttpExchange& x) {
                const std::string full = goodAnswer(e, x);
                length = full.size();
                return RawAnswer{full.substr(0, std::min(cut, full.size())), true};
            });
            ASSERT_FALSE(o.succeeded) << name(e) << " cut at " << cut << " of " << length;
            ASSERT_TRUE(connectionFailure(e, o.message)) << name(e) << " cut at " << cut << ": " << o.message;
            heard.insert(o.message);
        }
        std::cout << "[ info ] " << name(e) << ": " << length << " cuts, heard:";
        for (const auto& m : heard) std::cout << " \"" << m << "\"";
        std::cout << "\n";
    }
}

TEST_F(FaultInjectionTest, EveryFaultEndsInTheEnginesMessageWithinItsTimeOut) {
    const std::string soniox = Soniox::kConnectionEnded;
    const std::string sonioxLate = Soniox::timeoutMessage(2);
    const std::string xfyunLate = "iFlytek did not answer within 2 s";
    const std::string refused = std::string("iFlytek refused the connection ") + kDash +
                                " check the AppID, key and secret, and that the model's service is enabled for this app";
    const std::string unreachable = std::string("Couldn't reach iFlytek ") + kDash + " ";
    struct Case {
        const char* fault;
        std::function<RawAnswer(const std::string& full, const HttpExchange&)> answer;
        // Expected outcome per engine: an exact message, or a prefix when it ends in "…".
        std::map<Engine, std::string> expected;
    };
    auto headOf = [](const std::string& full) { return full.substr(0, full.find("\r\n\r\n") + 4); };
    const Case cases[] = {
        {"a byte a second",
         [](const std::string& full, const HttpExchange&) { return RawAnswer{full, true, false, 1000}; },
         {{Engine::openRouter, "The request timed out."},
          {Engine::gemini, "The request timed out."},
          {Engine::polish, "Polish skipped: The request timed out."},
          {Engine::sonioxFile, sonioxLate},
          {Engine::sonioxStream, sonioxLate},
          {Engine::xfyun, xfyunLate}}},
        // Every byte of the body restarts a time-out that only notices silence.
        {"a byte a second after the headers",
         [headOf](const std::string& full, const HttpExchange&) {
             return RawAnswer{full, true, false, 1000, headOf(full).size()};
         },
         {{Engine::openRouter, "The request timed out."},
          {Engine::gemini, "The request timed out."},
          {Engine::polish, "Polish skipped: The request timed out."},
          {Engine::sonioxFile, sonioxLate},
          {Engine::sonioxStream, sonioxLate},
          {Engine::xfyun, xfyunLate}}},
        {"a reset after the headers",
         [headOf](const std::string& full, const HttpExchange&) { return RawAnswer{headOf(full), true, true}; },
         {{Engine::openRouter, "…"},
          {Engine::gemini, "…"},
          {Engine::polish, "Polish skipped: …"},
          {Engine::sonioxFile, soniox},
          {Engine::sonioxStream, soniox},
          {Engine::xfyun, unreachable + "…"}}},
        {"a close mid-frame",
         [headOf](const std::string& full, const HttpExchange&) {
             const std::string head = headOf(full);
             return RawAnswer{head + full.substr(head.size(), (full.size() - head.size()) / 2), true};
         },
         {{Engine::sonioxFile, soniox}, {Engine::sonioxStream, soniox}, {Engine::xfyun, "…"}}},
        {"an upgrade answered with 200",
         [](const std::string&, const HttpExchange&) {
             return RawAnswer{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}", true};
         },
         {{Engine::sonioxFile, soniox}, {Engine::sonioxStream, soniox}, {Engine::xfyun, refused}}},
    };
    for (const Case& c : cases) {
        for (const auto& [engine, expected] : c.expected) {
            const Engine e = engine;
            const Outcome o = runWith(e, [&c, e](const HttpExchange& x) { return c.answer(goodAnswer(e, x), x); });
            SCOPED_TRACE(std::string(name(e)) + ", " + c.fault + ": " + o.message);
            EXPECT_FALSE(o.succeeded);
            if (expected.ends_with("…")) {
                const std::string prefix = expected.substr(0, expected.size() - std::string("…").size());
                EXPECT_TRUE(o.message.starts_with(prefix));
                EXPECT_TRUE(connectionFailure(e, o.message));
            } else {
                EXPECT_EQ(o.message, expected);
            }
            EXPECT_LT(o.ms, std::chrono::milliseconds(kShortTimeout).count() + kSlack);
            std::cout << "[ info ] " << name(e) << ", " << c.fault << ": \"" << o.message << "\" after " << o.ms << " ms\n";
        }
    }
}

// A certificate signed by nobody: the handshake is refused, never skipped, and the engine says so
// in its own words.
TEST_F(FaultInjectionTest, AnUntrustedCertificateIsRefused) {
    test::LocalTlsServer tls;
    ASSERT_TRUE(tls.valid());
    for (Engine e : kEngines) {
        const Outcome o = run(e, tls.base(webSocket(e) ? "wss" : "https"));
        SCOPED_TRACE(std::string(name(e)) + ": " + o.message);
        EXPECT_FALSE(o.succeeded);
        EXPECT_TRUE(connectionFailure(e, o.message));
        if (e != Engine::sonioxFile && e != Engine::sonioxStream) {  // Soniox names no cause
            EXPECT_NE(o.message.find("certificate"), std::string::npos);
        }
        EXPECT_LT(o.ms, std::chrono::milliseconds(kShortTimeout).count() + kSlack);
        std::cout << "[ info ] " << name(e) << ", self-signed certificate: \"" << o.message << "\"\n";
    }
    EXPECT_GE(tls.handshakes, static_cast<int>(std::size(kEngines)));
}

// A bulk download (the update archive) is timed out by silence only: one that keeps coming a byte
// a second outlasts the time-out and arrives whole.
TEST_F(FaultInjectionTest, ABulkDownloadThatKeepsComingIsNotCut) {
    httpServer.rawHandler = [](const HttpExchange&) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n";
        return RawAnswer{head + "data", true, false, 1000, head.size()};
    };
    platform::HttpRequest request;
    request.url = httpServer.base() + "/archive.tar.gz";
    request.timeout = kShortTimeout;
    request.boundedAnswer = false;
    std::optional<Result<platform::HttpResponse>> reply;
    QElapsedTimer clock;
    clock.start();
    http.send(request, executor.main(), [&](Result<platform::HttpResponse> r) { reply = std::move(r); });
    ASSERT_TRUE(spin([&] { return reply.has_value(); }));
    ASSERT_TRUE(*reply) << reply->message();
    EXPECT_EQ((*reply)->body, "data");
    EXPECT_GT(clock.elapsed(), std::chrono::milliseconds(kShortTimeout).count());
}

}  // namespace
}  // namespace murmurly::speech
