// The real Qt clients against in-process protocol servers on 127.0.0.1: every engine end to end
// through `murmurly transcribe`, the Soniox real-time stream from the recording session, and the
// HTTP client's failures. The servers check every field they are sent.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QProcess>

#include "audio/AudioEnhance.h"
#include "base/Files.h"
#include "settings/HistoryStore.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"
#include "platform/linux/QtWebSocketClient.h"
#include "speech/SonioxRecordingSession.h"
#include "speech/TranscriptionRequests.h"
#include "speech/XfyunTranscriber.h"
#include "test_support/TempDir.h"
#include "LocalServers.h"

namespace murmurly::speech {
namespace {

using test::HttpAnswer;
using test::HttpExchange;

QJsonObject object(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }
std::string header(const HttpExchange& x, const std::string& name) {
    auto it = x.headers.find(name);
    return it == x.headers.end() ? std::string() : it->second;
}

std::string clipWav(double seconds) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(((i * 7) % 400) * 20 - 4000);
    return AudioEnhance::write(s, 16000);
}

class NetworkTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "speech_network_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    // Runs the event loop until `done` holds (or gives up after 20 s of wall time).
    template <class P>
    bool spin(P done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return done();
    }
    void problem(const std::string& p) { problems.push_back(p); }

    // --- the services ----------------------------------------------------------------------
    HttpAnswer openRouterOrGemini(const HttpExchange& x) {
        if (x.target == "/api/v1/audio/transcriptions") {
            if (header(x, "authorization") != "Bearer or-key") problem("OpenRouter key header");
            const std::string type = header(x, "content-type");
            if (type == "application/json") {
                QJsonObject body = object(x.body);
                QJsonObject audio = body["input_audio"].toObject();
                QByteArray wav = QByteArray::fromBase64(audio["data"].toString().toLatin1());
                if (body.size() != 2 || body["model"] != "openai/gpt-transcribe" || audio["format"] != "wav" ||
                    !wav.startsWith("RIFF") || wav.size() != 44 + 32000)
                    problem("OpenRouter JSON body: " + x.body.substr(0, 120));
                return {200, R"({"text":"json form"})"};
            }
            const std::string prefix = "multipart/form-data; boundary=";
            if (!type.starts_with(prefix)) problem("OpenRouter content type " + type);
            const std::string b = type.substr(prefix.size());
            const std::string head = "--" + b + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nopenai/whisper-1\r\n--" +
                                     b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n" +
                                     "Content-Type: audio/wav\r\n\r\n";
            const std::string tail = "\r\n--" + b + "--\r\n";
            if (!x.body.starts_with(head) || !x.body.ends_with(tail) ||
                x.body.size() != head.size() + 44 + 32000 + tail.size() || x.body.compare(head.size(), 4, "RIFF") != 0)
                problem("OpenRouter multipart body");
            return {200, R"({"text":"multipart form"})"};
        }
        if (x.target == "/v1beta/interactions") {
            if (header(x, "x-goog-api-key") != "g-key") problem("Gemini key header");
            QJsonObject body = object(x.body);
            QJsonObject input = body["input"].toArray().at(0).toObject();
            QJsonObject config = body["generation_config"].toObject()["transcription_config"].toObject();
            if (body["model"] != "gemini-3.5-transcribe" || input["type"] != "audio" ||
                input["mime_type"] != "audio/wav" || !QByteArray::fromBase64(input["data"].toString().toLatin1()).startsWith("RIFF") ||
                config != QJsonObject{{"mode", "smart"}})
                problem("Gemini body");
            return {200, R"({"steps":[{"content":[{"type":"text","text":"gemini"},{"type":"text","text":"says"}]}]})"};
        }
        problem("unexpected HTTP request " + x.target);
        return {404, "{}"};
    }

    void soniox(QWebSocket* socket, const HttpExchange& x) {
        if (x.target != "/transcribe-websocket") problem("Soniox path " + x.target);
        if (header(x, "authorization") != "Bearer sx-key") problem("Soniox key header");
        auto configured = std::make_shared<bool>(false);
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this, configured](const QByteArray& b) {
            if (!*configured) problem("audio before the configuration");
            if (b.size() > 65536) problem("Soniox frame of " + std::to_string(b.size()) + " bytes");
            sonioxFrames.push_back(static_cast<std::size_t>(b.size()));
            sonioxBytes += static_cast<std::size_t>(b.size());
        });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket, configured](const QString& t) {
            if (!*configured) {
                *configured = true;
                sonioxConfig = object(t.toStdString());
                if (sonioxErrorCode) socket->sendTextMessage(QString::fromStdString(R"({"error_code":)" + std::to_string(sonioxErrorCode) + "}"));
                else socket->sendTextMessage(R"({"tokens":[{"text":"Hel","is_final":false,"start_ms":0}]})");
                return;
            }
            if (!t.isEmpty()) problem("Soniox text frame after the configuration");
            socket->sendTextMessage(R"({"tokens":[{"text":"Hello","is_final":true,"start_ms":0},{"text":" wor","is_final":false}]})");
            socket->sendTextMessage(R"({"tokens":[{"text":" world","is_final":true,"start_ms":500},{"text":"<fin>","is_final":true}],"finished":true})");
        });
    }

    int xfyunGate(const HttpExchange& x) {
        QUrl url(QString::fromStdString("http://h" + x.target));
        QUrlQuery q(url);
        const QString date = q.queryItemValue("date", QUrl::FullyDecoded);
        const QString host = q.queryItemValue("host", QUrl::FullyDecoded);
        const QByteArray auth = QByteArray::fromBase64(q.queryItemValue("authorization", QUrl::FullyDecoded).toLatin1());
        const QByteArray origin = "host: " + host.toUtf8() + "\ndate: " + date.toUtf8() + "\nGET /v1 HTTP/1.1";
        const QByteArray expected =
            QMessageAuthenticationCode::hash(origin, "xf-secret", QCryptographicHash::Sha256).toBase64();
        const QByteArray wanted = "api_key=\"xf-key\", algorithm=\"hmac-sha256\", headers=\"host date request-line\", "
                                  "signature=\"" + expected + "\"";
        if (url.path() != "/v1" || host.toStdString() != header(x, "host") || auth != wanted) return 401;
        return 0;
    }

    void xfyun(QWebSocket* socket, const HttpExchange&) {
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString& t) {
            QJsonObject frame = object(t.toStdString());
            const int status = frame["header"].toObject()["status"].toInt();
            QJsonObject audio = frame["payload"].toObject()["audio"].toObject();
            if (frame["header"].toObject()["app_id"] != "xf-app" || audio["sample_rate"] != 16000 ||
                audio["seq"].toInt() != ++xfyunSeq)
                problem("iFlytek frame " + t.toStdString().substr(0, 100));
            if (status == 0 && frame["parameter"].toObject()["iat"].toObject()["language"] != "zh_cn")
                problem("iFlytek parameters");
            if (status != 2) return;
            auto result = [socket](int sn, const char* w, int st, const char* extra) {
                QByteArray inner = QByteArray("{\"sn\":") + QByteArray::number(sn) + extra + ",\"ws\":[{\"cw\":[{\"w\":\"" + w + "\"}]}]}";
                socket->sendTextMessage(QString::fromUtf8("{\"header\":{\"code\":0,\"message\":\"success\",\"sid\":\"iat01\",\"status\":" +
                                                          QByteArray::number(st) + "},\"payload\":{\"result\":{\"text\":\"" +
                                                          inner.toBase64() + "\"}}}"));
            };
            result(1, "你", 1, "");
            result(2, "号", 1, "");
            result(3, "你好", 1, ",\"pgs\":\"rpl\",\"rg\":[1,2]");
            result(4, "。", 2, "");
        });
    }

    void SetUp() override {
        http.handler = [this](const HttpExchange& x) { return openRouterOrGemini(x); };
        sonioxServer.onSocket = [this](QWebSocket* s, const HttpExchange& x) { soniox(s, x); };
        xfyunServer.gate = [this](const HttpExchange& x) { return xfyunGate(x); };
        xfyunServer.onSocket = [this](QWebSocket* s, const HttpExchange& x) { xfyun(s, x); };
    }

    std::vector<std::string> problems;
    test::LocalHttpServer http;
    test::LocalWebSocketServer sonioxServer;
    test::LocalWebSocketServer xfyunServer;
    QJsonObject sonioxConfig;
    std::vector<std::size_t> sonioxFrames;
    std::size_t sonioxBytes = 0;
    int sonioxErrorCode = 0;
    int xfyunSeq = 0;
};

TEST_F(NetworkTest, TranscribeCommandRunsEveryEngineEndToEnd) {
    test::TempDir home;
    const auto clip = home.path() / "clip.wav";
    ASSERT_TRUE(files::writeFileAtomically(clip, clipWav(1.0)));
    ASSERT_TRUE(files::createDirectories(home.path() / "settings"));
    ASSERT_TRUE(files::writeFileAtomically(home.path() / "settings/.env",
                                           "OPENROUTER_BASE_URL=" + http.base() + "\nGEMINI_BASE_URL=" + http.base() +
                                               "\nSONIOX_WS_URL=" + sonioxServer.base() + "\nXFYUN_BASE_URL=" +
                                               xfyunServer.base() + "\n"));
    struct Case {
        std::string model;
        std::string secret;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {"openai/gpt-transcribe", "xf-secret", 0, "json form\n"},
        {"openai/whisper-1", "xf-secret", 0, "multipart form\n"},
        {"gemini-3.5-transcribe", "xf-secret", 0, "gemini says\n"},
        {"stt-rt-v5", "xf-secret", 0, "Hello world\n"},
        {"xfyun-zh", "xf-secret", 0, "你好。\n"},
        {"xfyun-zh", "wrong-secret", 1,
         "iFlytek refused the connection — check the AppID, key and secret, and that the model's service is enabled "
         "for this app\n"},
    };
    for (const auto& c : cases) {
        xfyunSeq = 0;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HUSHNOTE_HOME", QString::fromStdString((home.path() / "settings").string()));
        env.insert("OPENROUTER_API_KEY", "or-key");
        env.insert("GEMINI_API_KEY", "g-key");
        env.insert("SONIOX_API_KEY", "sx-key");
        env.insert("XFYUN_APP_ID", "xf-app");
        env.insert("XFYUN_API_KEY", "xf-key");
        env.insert("XFYUN_API_SECRET", QString::fromStdString(c.secret));
        process.setProcessEnvironment(env);
        process.start(MURMURLY_BINARY, {"transcribe", QString::fromStdString(clip.string()), "--model",
                                        QString::fromStdString(c.model)});
        ASSERT_TRUE(spin([&] { return process.state() == QProcess::NotRunning; })) << c.model;
        const std::string out = process.readAllStandardOutput().toStdString();
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.model << ": " << err;
        EXPECT_EQ(c.exitCode == 0 ? out : err, c.output) << c.model;
    }
    EXPECT_EQ(sonioxConfig["audio_format"], "auto");
    EXPECT_EQ(sonioxConfig["model"], "stt-rt-v5");
    // The clip after enhancement: a canonical header and the same samples count.
    EXPECT_EQ(sonioxBytes, 44u + 32000u);
    EXPECT_EQ(problems, std::vector<std::string>{});
    // No key ever reaches the log.
    const std::string log = files::readFile(home.path() / "settings/hushnote.log").value();
    for (const char* secret : {"or-key", "g-key", "sx-key", "xf-key", "xf-secret"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(NetworkTest, DictateCommandRunsTheWholeTextSideOnAClip) {
    test::TempDir home;
    const auto settings = home.path() / "settings";
    const auto clip = home.path() / "clip.wav";
    ASSERT_TRUE(files::writeFileAtomically(clip, clipWav(1.0)));
    ASSERT_TRUE(files::createDirectories(settings));
    ASSERT_TRUE(files::writeFileAtomically(settings / ".env", "OPENROUTER_BASE_URL=" + http.base() +
                                                                  "\nMODEL=openai/gpt-transcribe\nPOLISH=0\n"));
    ASSERT_TRUE(files::writeFileAtomically(
        settings / "replacements.json",
        R"([{"id":"r1","from":"murmur lee","to":"Murmurly","created":0,"learned":false,"hits":0,"caseSensitive":false}])"));
    struct Case {
        const char* name;
        int status;
        std::string body;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {"text", 200, R"({"text":"um, so we uh use murmur lee at the the st- store"})", 0,
         "So we use Murmurly at the store\n"},
        {"silence", 200, R"({"text":"  "})", 3, ""},
        {"service error", 500, R"({"error":{"message":"upstream down"}})", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http.handler = [&c](const HttpExchange&) { return HttpAnswer{c.status, c.body}; };
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HUSHNOTE_HOME", QString::fromStdString(settings.string()));
        env.insert("OPENROUTER_API_KEY", "or-key");
        process.setProcessEnvironment(env);
        process.start(MURMURLY_BINARY, {"dictate", QString::fromStdString(clip.string())});
        ASSERT_TRUE(spin([&] { return process.state() == QProcess::NotRunning; }));
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode) << err;
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), c.out);
        if (c.exitCode == 1) {
            EXPECT_FALSE(err.empty());
        }
        // The caller's clip is never deleted nor kept aside.
        EXPECT_TRUE(files::exists(clip));
    }
    // One history entry, from the run that had text.
    auto content = files::readFile(settings / "history.json");
    ASSERT_TRUE(content);
    auto entries = HistoryStore::decode(*content, std::chrono::system_clock::now());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().text, "So we use Murmurly at the store");
}

class QtNetworkTest : public NetworkTest {
public:
    platform::QtExecutor executor;
    platform::QtHttpClient client;
    platform::QtWebSocketClient sockets;
};

TEST_F(QtNetworkTest, SonioxSessionStreamsSixtySecondsInFramesOfAtMost64KiB) {
    std::vector<std::string> updates;
    std::optional<Result<std::string>> result;
    SonioxRecordingSession::Options o;
    o.key = "sx-key";
    o.model = "stt-rt-v5";
    o.terms = {"Murmurly"};
    o.client = &sockets;
    o.endpoint = sonioxServer.base() + "/transcribe-websocket";
    o.onUpdate = [&](Soniox::Update u) { updates.push_back(u.text()); };
    auto session = SonioxRecordingSession::make(executor, std::move(o));
    // 60 s in 20 ms chunks, as fast as the recorder could hand them over.
    const std::vector<std::int16_t> chunk(320, 1000);
    for (int i = 0; i < 3000; ++i) session->appendPCM(std::span<const std::int16_t>(chunk));
    ASSERT_TRUE(spin([&] { return sonioxBytes == 1'920'000u; })) << sonioxBytes;
    session->finish([&](Result<std::string> r) { result = std::move(r); });
    ASSERT_TRUE(spin([&] { return result.has_value(); }));
    ASSERT_TRUE(*result) << result->message();
    EXPECT_EQ(result->value(), "Hello world");
    EXPECT_EQ(sonioxConfig["audio_format"], "pcm_s16le");
    EXPECT_EQ(sonioxConfig["context"].toObject()["terms"].toArray(), QJsonArray{"Murmurly"});
    EXPECT_FALSE(updates.empty());
    EXPECT_EQ(problems, std::vector<std::string>{});
    std::cout << "[ info ] 60 s streamed in " << sonioxFrames.size() << " frames\n";
}

TEST_F(QtNetworkTest, SonioxErrorCodeEndsTheStream) {
    sonioxErrorCode = 403;
    std::optional<Result<std::string>> result;
    SonioxRecordingSession::Options o;
    o.key = "sx-key";
    o.model = "stt-rt-v5";
    o.client = &sockets;
    o.endpoint = sonioxServer.base() + "/transcribe-websocket";
    auto session = SonioxRecordingSession::make(executor, std::move(o));
    session->finish([&](Result<std::string> r) { result = std::move(r); });
    ASSERT_TRUE(spin([&] { return result.has_value(); }));
    EXPECT_EQ(result->message(), "This Soniox key needs real-time speech-to-text permission");
}

// The server hangs up right after refusing the upgrade, so Qt hears of the refusal and of the
// broken connection around the same time: the refusal must be what is reported, always before the
// frame that was waiting for the connection is refused.
TEST_F(QtNetworkTest, AnUpgradeThatFailsIsReportedBeforeTheWaitingFrameIsRefused) {
    struct Case {
        int gate;
        std::string heard;
    };
    const Case cases[] = {
        {401, "upgrade refused (401)"},
        {403, "upgrade refused (403)"},
        {test::LocalWebSocketServer::kHangUp, "connection failed"},
    };
    for (const auto& c : cases) {
        xfyunServer.gate = [&c](const HttpExchange&) { return c.gate; };
        for (int round = 0; round < 10; ++round) {
            std::vector<std::string> heard;
            platform::WebSocketEvents events;
            events.opened = [&] { heard.push_back("opened"); };
            events.failed = [&](platform::WebSocketError e) {
                using Kind = platform::WebSocketError::Kind;
                if (e.kind == Kind::upgradeRejected) heard.push_back("upgrade refused (" + std::to_string(e.httpStatus) + ")");
                else heard.push_back(e.kind == Kind::connection ? "connection failed" : "timed out");
            };
            events.closed = [&](int code, std::string) { heard.push_back("closed " + std::to_string(code)); };
            platform::WebSocketRequest request;
            request.url = xfyunServer.base() + "/v1";
            auto socket = sockets.connect(request, executor.main(), std::move(events));
            socket->send(platform::WebSocketMessage::text("{}"), [&](std::optional<std::string> error) {
                heard.push_back(error ? "frame refused" : "frame sent");
            });
            ASSERT_TRUE(spin([&] { return heard.size() >= 2; })) << c.heard;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);  // nothing more may come
            EXPECT_EQ(heard, (std::vector<std::string>{c.heard, "frame refused"})) << "round " << round;
            socket->close(platform::kCloseNormal, {});
        }
    }
}

TEST_F(QtNetworkTest, HttpFailuresAndErrorReplies) {
    auto fetch = [&](platform::HttpRequest r) {
        std::optional<Result<platform::HttpResponse>> reply;
        client.send(std::move(r), executor.main(), [&](Result<platform::HttpResponse> x) { reply = std::move(x); });
        EXPECT_TRUE(spin([&] { return reply.has_value(); }));
        return reply.value_or(Error{"none"});
    };
    http.handler = [](const HttpExchange& x) {
        if (x.target == "/silent") return HttpAnswer{200, "", true};
        return HttpAnswer{401, R"({"error":{"message":"User not found.","code":401}})"};
    };
    platform::HttpRequest silent;
    silent.url = http.base() + "/silent";
    silent.timeout = std::chrono::milliseconds(300);
    auto timedOut = fetch(silent);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.message(), "The request timed out.");

    platform::HttpRequest post;
    post.method = "POST";
    post.url = http.base() + "/api/v1/audio/transcriptions";
    post.body = "{}";
    auto rejected = fetch(post);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->status, 401);
    auto handled = handleTranscriptionReply(rejected, "OpenRouter", [](const json::Json& j) { return openRouterTranscript(j); });
    EXPECT_EQ(handled.message(), "User not found.");
    EXPECT_EQ(http.seen.back().body, "{}");

    platform::HttpRequest refused;
    refused.url = "http://127.0.0.1:1/";
    EXPECT_FALSE(fetch(refused));

    // A reply that breaks off after its head is a transport failure, not a short body: the
    // status alone would turn a time-out into "Bad response from …".
    http.rawHandler = [](const HttpExchange& x) {
        return test::RawAnswer{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"te",
                               x.target != "/stalls"};
    };
    platform::HttpRequest stalls;
    stalls.url = http.base() + "/stalls";
    stalls.timeout = std::chrono::milliseconds(300);
    auto stalled = fetch(stalls);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.message(), "The request timed out.");
    platform::HttpRequest breaks;
    breaks.url = http.base() + "/breaks";
    auto broken = fetch(breaks);
    EXPECT_FALSE(broken) << broken->status << " " << broken->body;
    http.rawHandler = nullptr;
}

// A server that takes the connection but never answers the upgrade: the dictation's own limit
// is what the user hears about, not the connection's.
TEST_F(QtNetworkTest, XfyunUpgradeNeverAnsweredEndsWithTheTimeOut) {
    xfyunServer.gate = [](const HttpExchange&) { return test::LocalWebSocketServer::kSilent; };
    for (int round = 0; round < 2; ++round) {
        XfyunTranscriber::Options o;
        o.credentials = {"xf-app", "xf-key", "xf-secret"};
        o.client = &sockets;
        o.baseURL = xfyunServer.base();
        std::optional<Result<std::string>> result;
        XfyunTranscriber::make(executor, std::move(o))
            ->transcribe(std::string(3200, '\x01'), {}, std::chrono::milliseconds(1200),
                         [&](Result<std::string> r) { executor.main().post([&, r] { result = r; }); });
        ASSERT_TRUE(spin([&] { return result.has_value(); }));
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->message(), "iFlytek did not answer within 1 s") << "round " << round;
    }
}

// The service ending the dictation itself: with a close frame its code is reported; a connection
// that is simply dropped is a connection failure.
TEST_F(QtNetworkTest, XfyunSocketClosedByTheService) {
    struct Case {
        int code;  // 0: the TCP connection is dropped without a close frame
        std::string message;
    };
    const Case cases[] = {
        {1011, "iFlytek closed the socket early (code 1011)"},
        {1000, "iFlytek closed the socket early (code 1000)"},
        {0, "Couldn't reach iFlytek — "},  // then the system's words for the lost connection
    };
    for (const auto& c : cases) {
        xfyunServer.onSocket = [&c](QWebSocket* socket, const HttpExchange&) {
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [socket, &c](const QString&) {
                if (c.code) socket->close(static_cast<QWebSocketProtocol::CloseCode>(c.code));
                else socket->abort();
            });
        };
        XfyunTranscriber::Options o;
        o.credentials = {"xf-app", "xf-key", "xf-secret"};
        o.client = &sockets;
        o.baseURL = xfyunServer.base();
        std::optional<Result<std::string>> result;
        XfyunTranscriber::make(executor, std::move(o))
            ->transcribe(std::string(64000, '\x01'), {}, std::chrono::seconds(90),
                         [&](Result<std::string> r) { executor.main().post([&, r] { result = r; }); });
        ASSERT_TRUE(spin([&] { return result.has_value(); })) << c.code;
        ASSERT_FALSE(*result);
        if (c.code) EXPECT_EQ(result->message(), c.message);
        else EXPECT_TRUE(result->message().starts_with(c.message)) << result->message();
    }
}

}  // namespace
}  // namespace murmurly::speech
