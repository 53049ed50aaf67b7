// The STE rewrite and word suggestions over real HTTP: the Qt client against an in-process
// stand-in of the OpenRouter chat-completions endpoint that checks each request body and answers
// from a script. Whatever comes back, an STE caller gets either an accepted rewrite or nothing; a
// reply of many megabytes is cut off while it arrives. Also `murmurly ste` and
// `murmurly words suggest` against the same stand-in.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include "base/Files.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"
#include "test_support/TempDir.h"
#include "text/PolishClient.h"
#include "text/WordSuggester.h"
#include "LocalServers.h"

namespace murmurly {
namespace {

using test::HttpAnswer;
using test::HttpExchange;

std::string chatReply(const std::string& content) {
    QJsonObject message{{"role", "assistant"}, {"content", QString::fromStdString(content)}};
    QJsonObject choice{{"index", 0}, {"message", message}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject bodyOf(const HttpExchange& x) { return QJsonDocument::fromJson(QByteArray::fromStdString(x.body)).object(); }

class STENetworkTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ste_network_tests";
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

    void checkSTERequest(const HttpExchange& x, const std::string& text, bool singleLine) {
        auto problem = [&](const std::string& p) { problems.push_back(text.substr(0, 30) + ": " + p); };
        if (x.method != "POST" || x.target != "/api/v1/chat/completions") problem("target " + x.target);
        if (x.headers.count("authorization") == 0 || x.headers.at("authorization") != "Bearer or-key") problem("key");
        const QJsonObject body = bodyOf(x);
        if (body.value("model").toString() != "test/ste") problem("model");
        if (!body.value("temperature").isDouble() || body.value("temperature").toDouble() != 0) problem("temperature");
        const int expectedTokens = std::clamp(2 * static_cast<int>(QString::fromStdString(text).size()), 512, 8000);
        if (body.value("max_tokens").toInt(-1) != expectedTokens) problem("max_tokens");
        if (body.value("reasoning").toObject() != QJsonObject{{"enabled", false}}) problem("reasoning");
        const QJsonArray messages = body.value("messages").toArray();
        if (messages.size() != 2) return problem("messages");
        const QString system = messages[0].toObject().value("content").toString();
        if (messages[0].toObject().value("role") != "system" ||
            !system.startsWith("You rewrite dictated text into Simplified Technical English (ASD-STE100)."))
            problem("system message");
        if (system.endsWith(QString::fromUtf8(STERewrite::kSingleLineNote)) != singleLine) problem("single-line note");
        if (messages[1].toObject() != QJsonObject{{"role", "user"}, {"content", QString::fromStdString(text)}})
            problem("user message");
    }

    STEOutcome rewrite(STERequest request) {
        std::optional<STEOutcome> outcome;
        int calls = 0;
        client.steRewrite(std::move(request), [&](STEOutcome o) {
            ++calls;
            outcome = std::move(o);
        });
        EXPECT_FALSE(outcome.has_value());  // posted, never inside the call
        if (!spin([&] { return outcome.has_value(); })) return {std::string("<no completion>"), "", 0};
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        return *outcome;
    }

    platform::QtExecutor executor;
    platform::QtHttpClient http;
    test::LocalHttpServer server;
    PolishClient client{{http, executor.main(), [this] { return server.base(); }}};
    std::vector<std::string> problems;
};

TEST_F(STENetworkTest, EveryScriptedAnswerEndsInAnAcceptedRewriteOrNothing) {
    const std::string steps = "so first you need to set up the database and then you should restart the server";
    const std::string question = "what is the capital of france and why is it that one";
    struct Case {
        const char* what;
        std::string text;
        bool singleLine;
        HttpAnswer answer;
        std::optional<std::string> result;
        std::string note;
    } cases[] = {
        {"an accepted rewrite", steps, false, {200, chatReply("1. Install the database.  \n2. Restart the server.\n")},
         "1. Install the database.\n2. Restart the server.",
         "STE via test/ste: 1. Install the database.\n2. Restart the server."},
        {"already plain", "Restart the server.", false, {200, chatReply("Restart the server.")}, "Restart the server.",
         "STE: already plain STE"},
        {"an answer to the question", question, false, {200, chatReply("Paris, because of history.")}, std::nullopt,
         "STE rejected \xE2\x80\x94 not a rewrite of what you said: Paris, because of history."},
        {"a refusal", steps, false, {200, chatReply("I'm sorry, but I can't help with that.")}, std::nullopt,
         "STE rejected \xE2\x80\x94 not a rewrite of what you said: I'm sorry, but I can't help with that."},
        {"a translation", steps, false, {200, chatReply("1. 安装数据库。\n2. 重启服务器。")}, std::nullopt,
         "STE rejected \xE2\x80\x94 not a rewrite of what you said: 1. 安装数据库。\n2. 重启服务器。"},
        {"a line break for a one-line field", steps, true,
         {200, chatReply("1. Install the database.\n2. Restart the server.")}, std::nullopt,
         "STE rejected \xE2\x80\x94 not a rewrite of what you said: 1. Install the database.\n2. Restart the server."},
        {"too long", "turn on the pump", false, {200, chatReply("Turn on the pump. " + std::string(80, 'x'))},
         std::nullopt,
         "STE rejected \xE2\x80\x94 not a rewrite of what you said: Turn on the pump. " + std::string(80, 'x')},
        {"an empty answer", steps, false, {200, chatReply(" \n ")}, std::nullopt, "STE skipped: empty answer"},
        {"an error object", steps, false, {401, R"({"error":{"message":"User not found.","code":401}})"},
         std::nullopt, "STE skipped: User not found."},
        {"not JSON", steps, false, {502, "<html><body>Bad gateway</body></html>"}, std::nullopt,
         "STE skipped: bad response from OpenRouter"},
        {"no choices", steps, false, {200, R"({"id":"x"})"}, std::nullopt, "STE skipped: unexpected response (HTTP 200)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.handler = [&](const HttpExchange& x) {
            checkSTERequest(x, c.text, c.singleLine);
            return c.answer;
        };
        const STEOutcome o = rewrite({c.text, "or-key", "test/ste", !c.singleLine, 5});
        EXPECT_EQ(o.text, c.result);
        EXPECT_EQ(o.note, c.note);
    }
    EXPECT_EQ(server.seen.size(), std::size(cases));
    for (const auto& p : problems) ADD_FAILURE() << p;
}

TEST_F(STENetworkTest, TheHostedKeyAndAMissingKeySendNothing) {
    EXPECT_EQ(rewrite({"turn on the pump", Polish::kHostedKey, "test/ste", true, 5}).note,
              "STE skipped: Pro does not run this rewrite yet");
    EXPECT_EQ(rewrite({"turn on the pump", std::nullopt, "test/ste", true, 5}).note,
              "STE skipped: could not build the request");
    EXPECT_TRUE(server.seen.empty());
}

// A reply that never ends: 64 MB promised, streamed in 64 KB pieces for as long as the client
// reads. The request fails once the limit is passed, long before the end.
TEST_F(STENetworkTest, AHugeReplyIsRefusedWhileItArrives) {
    QTcpServer flood;
    ASSERT_TRUE(flood.listen(QHostAddress::LocalHost, 0));
    qint64 sent = 0;
    constexpr qint64 kPromised = 64 << 20;
    QObject::connect(&flood, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = flood.nextPendingConnection();
        auto pump = [socket, &sent] {
            while (sent < kPromised && socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < (256 << 10)) {
                socket->write(QByteArray(64 << 10, 'x'));
                sent += 64 << 10;
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, pump] {
            if (!socket->readAll().contains("\r\n\r\n")) return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(kPromised) + "\r\n\r\n{\"choices\":[{\"message\":{\"content\":\"");
            pump();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    PolishClient floodClient{{http, executor.main(), [&] { return "http://127.0.0.1:" + std::to_string(flood.serverPort()); }}};
    std::optional<STEOutcome> outcome;
    floodClient.steRewrite({"turn on the pump", "or-key", "test/ste", true, 10}, [&](STEOutcome o) { outcome = o; });
    ASSERT_TRUE(spin([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->text.has_value());
    EXPECT_EQ(outcome->note, "STE skipped: the answer is too large");
    EXPECT_LT(sent, kPromised / 4);

    // The polish shares the limit: its transcript stands.
    std::optional<PolishOutcome> polished;
    PolishRequest request;
    request.text = "So, like, the build is, you know, broken again";
    request.key = "or-key";
    request.model = "test/light";
    sent = 0;
    floodClient.apply(request, [&](PolishOutcome o) { polished = o; });
    ASSERT_TRUE(spin([&] { return polished.has_value(); }));
    EXPECT_EQ(polished->text, request.text);
    EXPECT_EQ(polished->note.value_or(""), "Polish skipped: the answer is too large");
}

TEST_F(STENetworkTest, WordSuggestionsSendTheJSONRequestAndCleanTheAnswer) {
    server.handler = [&](const HttpExchange& x) {
        const QJsonObject body = bodyOf(x);
        if (body.value("model").toString() != "test/words") problems.push_back("model");
        if (body.value("reasoning").toObject() != QJsonObject{{"effort", "low"}}) problems.push_back("reasoning");
        if (body.value("response_format").toObject() != QJsonObject{{"type", "json_object"}})
            problems.push_back("response_format");
        if (body.contains("temperature") || body.contains("max_tokens")) problems.push_back("limits sent");
        const QJsonArray messages = body.value("messages").toArray();
        if (messages.size() != 2 || messages[0].toObject().value("role") != "system" ||
            messages[0].toObject().value("content").toString().toStdString() != WordSuggester::systemPrompt())
            problems.push_back("system message");
        if (messages[1].toObject().value("content").toString() !=
            "Line of work: 加密货币交易员\nAlready in their dictionary: Binance")
            problems.push_back("user message");
        return HttpAnswer{200, chatReply("```json\n{\"words\": [\"binance\", \"币安\", \"OKX\", \"<script>\"]}\n```")};
    };
    std::optional<WordSuggester::Outcome> outcome;
    WordSuggester::suggest({http, executor.main(), server.base()}, "加密货币交易员", {"Binance"}, "or-key", "test/words",
                           [&](WordSuggester::Outcome o) { outcome = std::move(o); });
    ASSERT_TRUE(spin([&] { return outcome.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(*outcome));
    EXPECT_EQ(std::get<std::vector<std::string>>(*outcome), (std::vector<std::string>{"币安", "OKX"}));
    for (const auto& p : problems) ADD_FAILURE() << p;
}

TEST_F(STENetworkTest, TheCommandsPrintWhatToUseAndTheNote) {
    test::TempDir home;
    ASSERT_TRUE(files::createDirectories(home.path() / "settings"));
    ASSERT_TRUE(files::writeFileAtomically(home.path() / "settings/.env",
                                           "OPENROUTER_BASE_URL=" + server.base() +
                                               "\nSTE_MODEL=test/ste\nWORDS_MODEL=test/words\n"));
    struct Case {
        QStringList args;
        std::string input;
        std::string answer;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {{"ste"}, "so you need to set up the pump and then you should turn it on\n",
         "1. Install the pump.\n2. Turn on the pump.", "1. Install the pump.\n2. Turn on the pump.\n",
         "STE via test/ste: 1. Install the pump.\n2. Turn on the pump.\n", 0},
        {{"ste", "--single-line"}, "so you need to set up the pump and then you should turn it on\n",
         "1. Install the pump.\n2. Turn on the pump.", "so you need to set up the pump and then you should turn it on\n",
         "STE rejected \xE2\x80\x94 not a rewrite of what you said: 1. Install the pump.\n2. Turn on the pump.\n", 0},
        {{"words", "suggest", "iOS developer"}, "", R"({"words":["SwiftUI","Xcode","swiftui"]})", "SwiftUI\nXcode\n",
         "", 0},
        {{"words", "suggest", "iOS developer"}, "", R"({"words":[]})", "",
         "No new words came back. Try describing your work in more detail.\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        bool singleLineNote = false;
        server.handler = [&](const HttpExchange& x) {
            const QString system = bodyOf(x).value("messages").toArray()[0].toObject().value("content").toString();
            singleLineNote = system.endsWith(QString::fromUtf8(STERewrite::kSingleLineNote));
            return HttpAnswer{200, chatReply(c.answer)};
        };
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HUSHNOTE_HOME", QString::fromStdString((home.path() / "settings").string()));
        env.insert("OPENROUTER_API_KEY", "or-key");
        process.setProcessEnvironment(env);
        process.start(MURMURLY_BINARY, c.args);
        process.write(QByteArray::fromStdString(c.input));
        process.closeWriteChannel();
        ASSERT_TRUE(spin([&] { return process.state() == QProcess::NotRunning; }));
        EXPECT_EQ(process.exitCode(), c.status);
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), c.out);
        EXPECT_EQ(process.readAllStandardError().toStdString(), c.err);
        EXPECT_EQ(singleLineNote, c.args.contains("--single-line"));
    }
    auto env = files::readFile(home.path() / "settings/.env");
    ASSERT_TRUE(env);
    EXPECT_NE(env->find("WORK=iOS developer"), std::string::npos);
}

}  // namespace
}  // namespace murmurly
