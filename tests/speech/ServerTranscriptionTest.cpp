// The user's own OpenAI-compatible transcription server: the multipart request it is sent (address,
// optional key, model name), and its replies and failures, which read as the OpenRouter path's do.

#include <gtest/gtest.h>

#include "audio/AudioEnhance.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeNetwork.h"
#include "settings/Config.h"
#include "speech/FileTranscription.h"
#include "speech/TranscriptionRequests.h"
#include "test_support/TempDir.h"

namespace murmurly::speech {
namespace {

// The parts of a multipart/form-data body, by field name.
std::map<std::string, std::string> formFields(const std::string& body, const std::string& boundary) {
    std::map<std::string, std::string> fields;
    const std::string delimiter = "--" + boundary;
    std::size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        at += delimiter.size();
        if (body.compare(at, 2, "--") == 0) break;
        const std::size_t headEnd = body.find("\r\n\r\n", at);
        const std::size_t next = body.find("\r\n" + delimiter, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos) break;
        const std::string head = body.substr(at, headEnd - at);
        const std::size_t name = head.find("name=\"");
        if (name != std::string::npos) {
            const std::size_t end = head.find('"', name + 6);
            fields[head.substr(name + 6, end - name - 6)] = body.substr(headEnd + 4, next - headEnd - 4);
        }
        at = body.find(delimiter, next);
    }
    return fields;
}

class ServerTranscriptionTest : public ::testing::Test {
public:
    void SetUp() override {
        Config::Options o;
        o.home = home.path();
        o.environment = [this](const std::string& k) -> std::optional<std::string> {
            auto it = environment.find(k);
            if (it == environment.end()) return std::nullopt;
            return it->second;
        };
        o.mainQueue = &executor.main();
        o.loginItems = &loginItems;
        config = std::make_unique<Config>(std::move(o));
        std::vector<std::int16_t> samples(16000);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i % 40) * 300 - 6000);
        clip = home.path() / "clip.wav";
        ASSERT_TRUE(files::writeFileAtomically(clip, AudioEnhance::write(samples, 16000)));
    }
    // Sends the clip with `model`; answers the request (when one was sent) with `reply`.
    std::string transcribe(const std::string& model, std::optional<Result<platform::HttpResponse>> reply = {}) {
        FileTranscription::Dependencies d{*config, executor, http, sockets, {}, {}, {}, {}, {}, {}};
        d.enhance = [](std::string wav) { return FileTranscription::Enhanced{std::move(wav), "as recorded"}; };
        d.glossaryTerms = [] { return std::vector<std::string>{}; };
        FileTranscription t(std::move(d));
        std::vector<Result<std::string>> results;
        const std::size_t before = http.callCount();
        t.transcribe(clip, model, [&](Result<std::string> r) { results.push_back(std::move(r)); });
        executor.runUntilIdle();
        if (reply && http.callCount() > before) {
            http.respond(http.callCount() - 1, *reply);
            executor.runUntilIdle();
        }
        if (results.size() != 1) return "<" + std::to_string(results.size()) + " completions>";
        return results[0].ok() ? "=" + results[0].value() : results[0].message();
    }

    test::TempDir home;
    std::map<std::string, std::string> environment;
    FakeExecutor executor;
    platform::FakeLoginItems loginItems;
    std::unique_ptr<Config> config;
    platform::FakeHttpClient http;
    platform::FakeWebSocketClient sockets;
    std::filesystem::path clip;
};

TEST_F(ServerTranscriptionTest, SendsTheOpenAIFormToTheConfiguredServer) {
    EXPECT_EQ(transcribe(kServerModel), kNoTranscriptionServer);
    EXPECT_EQ(http.callCount(), 0u);

    struct Case {
        const char* url;     // TRANSCRIPTION_SERVER_URL
        const char* key;     // TRANSCRIPTION_SERVER_KEY, "" for none
        const char* named;   // TRANSCRIPTION_SERVER_MODEL, "" for none
        const char* model;   // the model id chosen
        const char* target;  // what the request goes to
        const char* sent;    // the "model" field
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "", "", kServerModel, "http://127.0.0.1:8080/v1/audio/transcriptions", "whisper-1"},
        {"http://127.0.0.1:8080/", "sk-local", "", "server/large-v3", "http://127.0.0.1:8080/v1/audio/transcriptions",
         "large-v3"},
        {"http://box.lan:9000/v1", "", "", "server/", "http://box.lan:9000/v1/audio/transcriptions", "whisper-1"},
        {"https://stt.example/api/v1/audio/transcriptions", "k", "Systran/faster-whisper-small", kServerModel,
         "https://stt.example/api/v1/audio/transcriptions", "Systran/faster-whisper-small"},
    };
    const std::string wav = *files::readFile(clip);
    for (const auto& c : cases) {
        config->set(kTranscriptionServerURLKey, std::string(c.url));
        config->set(kTranscriptionServerKeyKey, std::string(c.key));
        config->set(kTranscriptionServerModelKey, std::string(c.named));
        platform::HttpResponse ok{200, {}, R"({"text":"hello from my server"})"};
        EXPECT_EQ(transcribe(c.model, ok), "=hello from my server") << c.url;
        const platform::HttpRequest& request = http.request(http.callCount() - 1);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, c.target);
        EXPECT_EQ(request.timeout, kTranscriptionTimeout);
        auto auth = platform::findHeader(request.headers, "Authorization");
        if (*c.key) EXPECT_EQ(auth, "Bearer " + std::string(c.key));
        else EXPECT_FALSE(auth.has_value()) << c.url;
        auto type = platform::findHeader(request.headers, "Content-Type").value_or("");
        ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
        auto fields = formFields(request.body, type.substr(type.find('=') + 1));
        EXPECT_EQ(fields["model"], c.sent);
        EXPECT_EQ(fields["file"], wav);  // the clip, byte for byte
        EXPECT_NE(request.body.find("name=\"file\"; filename=\"audio.wav\"\r\nContent-Type: audio/wav"),
                  std::string::npos);
    }
}

TEST_F(ServerTranscriptionTest, FailuresReadAsTheOpenRouterPathsDo) {
    environment["OPENROUTER_API_KEY"] = "or-key";
    config->set(kTranscriptionServerURLKey, std::string("http://127.0.0.1:8080"));
    struct Case {
        Result<platform::HttpResponse> reply;
        const char* server;  // what the user reads for the server
    };
    const Case cases[] = {
        {platform::HttpResponse{401, {}, R"({"error":{"message":"Invalid API key","code":401}})"}, "Invalid API key"},
        {platform::HttpResponse{500, {}, "<html>Internal Server Error</html>"},
         "Bad response from your transcription server"},
        {platform::HttpResponse{502, {}, ""}, "Bad response from your transcription server"},
        {platform::HttpResponse{200, {}, R"({"segments":[]})"}, "Unexpected response (HTTP 200)"},
        {Error{"The request timed out."}, "The request timed out."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transcribe(kServerModel, c.reply), c.server);
        // The same reply from OpenRouter: the same message, with OpenRouter's name where one is named.
        std::string openRouter = transcribe("openai/whisper-1", c.reply);
        const std::string named = "your transcription server";
        if (auto at = std::string(c.server).find(named); at != std::string::npos) {
            EXPECT_EQ(openRouter, std::string(c.server).replace(at, named.size(), "OpenRouter"));
        } else {
            EXPECT_EQ(openRouter, c.server);
        }
    }
}

}  // namespace
}  // namespace murmurly::speech
