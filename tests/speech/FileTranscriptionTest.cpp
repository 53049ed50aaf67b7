// The file transcription dispatch: its order of checks, which engine gets the clip, that nothing
// is sent for a clip that cannot be used, that the completion always arrives once on the main
// queue; and the key checks.

#include <gtest/gtest.h>

#include "audio/AudioEnhance.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeNetwork.h"
#include "settings/Config.h"
#include "speech/FileTranscription.h"
#include "test_support/TempDir.h"

namespace murmurly::speech {
namespace {

std::string wav16k(std::size_t samples, double rate = 16000) {
    std::vector<std::int16_t> s(samples);
    for (std::size_t i = 0; i < samples; ++i) s[i] = static_cast<std::int16_t>((i % 50) * 200 - 5000);
    return AudioEnhance::write(s, rate);
}

class FileTranscriptionTest : public ::testing::Test {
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
        clip = home.path() / "clip.wav";
        ASSERT_TRUE(files::writeFileAtomically(clip, wav16k(16000)));
    }
    // An engine still at work when a test ends is ended by its time-out, as it would be in use,
    // so that nothing it holds outlives the test.
    void TearDown() override { executor.advanceBy(std::chrono::hours(1)); }
    FileTranscription make() {
        FileTranscription::Dependencies d{*config, executor, http, sockets, {}, {}, {}, {}, {}, {}};
        d.log = [this](const std::string& l) { logged.push_back(l); };
        d.glossaryTerms = [this] { return terms; };
        d.hostedCovers = [this](const std::string& m) { return hostedModel == m; };
        d.hostedTranscribe = [this](FileTranscription::HostedFile f, FileTranscription::Completion c) {
            hosted.push_back(f.model + (f.smart ? " smart" : ""));
            c(std::string("hosted text"));
        };
        return FileTranscription(std::move(d));
    }
    std::string transcribe(const std::string& model, std::optional<std::filesystem::path> file = std::nullopt) {
        results.clear();
        auto t = make();
        t.transcribe(file.value_or(clip), model, [this](Result<std::string> r) {
            EXPECT_TRUE(executor.main().isCurrent());
            results.push_back(std::move(r));
        });
        executor.runUntilIdle();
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
    std::vector<std::string> terms;
    std::vector<std::string> logged;
    std::vector<std::string> hosted;
    std::string hostedModel;
    std::vector<Result<std::string>> results;
};

TEST_F(FileTranscriptionTest, ChecksThatFailBeforeAnythingIsSent) {
    environment["OPENROUTER_API_KEY"] = "or-key";
    const auto empty = home.path() / "empty.wav";
    ASSERT_TRUE(files::writeFileAtomically(empty, ""));
    const auto mp3 = home.path() / "clip.mp3";
    ASSERT_TRUE(files::writeFileAtomically(mp3, "ID3 not a wav file at all, but long enough to be one"));
    const auto clip44k = home.path() / "clip44k.wav";
    ASSERT_TRUE(files::writeFileAtomically(clip44k, wav16k(4000, 44100)));

    EXPECT_NE(transcribe("openai/whisper-1", home.path() / "missing.wav"), "<0 completions>");
    EXPECT_FALSE(results.at(0).ok());
    EXPECT_EQ(transcribe("openai/whisper-1", empty), "The recording is empty");
    EXPECT_EQ(transcribe("stt-rt-v5"), "No Soniox key — add one in Settings → General");
    EXPECT_EQ(transcribe("xfyun-zh"),
              "No iFlytek credentials. Add XFYUN_APP_ID, XFYUN_API_KEY and XFYUN_API_SECRET in Settings");
    environment["XFYUN_APP_ID"] = "a";
    environment["XFYUN_API_KEY"] = "k";
    environment["XFYUN_API_SECRET"] = "s";
    EXPECT_EQ(transcribe("xfyun-en"), "“xfyun-en” isn't an iFlytek model — use xfyun-zh or xfyun-mul");
    EXPECT_EQ(transcribe("xfyun-zh", mp3), "Recording isn't 16 kHz mono PCM, which iFlytek requires");
    EXPECT_EQ(transcribe("xfyun-mul", clip44k), "Recording isn't 16 kHz mono PCM, which iFlytek requires");
    EXPECT_EQ(transcribe("gemini-3.5-transcribe"), "No Gemini key. Add GEMINI_API_KEY to ~/.config/hushnote/.env");
    environment.erase("OPENROUTER_API_KEY");
    EXPECT_EQ(transcribe("google/gemini-2.5-flash"), "No API key configured");
    EXPECT_EQ(http.callCount(), 0u);
    EXPECT_EQ(sockets.socketCount(), 0u);
}

TEST_F(FileTranscriptionTest, RoutesByProviderWithTheConfiguredHosts) {
    environment["OPENROUTER_API_KEY"] = "or-key";
    environment["GEMINI_API_KEY"] = "g-key";
    environment["SONIOX_API_KEY"] = "sx-key";
    config->set("OPENROUTER_BASE_URL", "http://127.0.0.1:9/");
    config->set("GEMINI_BASE_URL", "http://127.0.0.1:10");
    config->set("SONIOX_WS_URL", "ws://127.0.0.1:11");
    terms = {"Murmurly"};

    auto t = make();
    t.transcribe(clip, "google/gemini-2.5-flash", [this](Result<std::string> r) { results.push_back(r); });
    executor.runUntilIdle();
    ASSERT_EQ(http.callCount(), 1u);
    EXPECT_EQ(http.request(0).url, "http://127.0.0.1:9/api/v1/audio/transcriptions");
    EXPECT_TRUE(platform::findHeader(http.request(0).headers, "Content-Type")->starts_with("multipart/form-data"));
    // The clip went through the enhancer first.
    EXPECT_TRUE(logged.at(0).starts_with("Audio: high-pass 80 Hz, gain ")) << logged.at(0);
    http.respond(0, 200, R"({"text":" hi "})");
    executor.runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value(), " hi ");

    results.clear();
    t.transcribe(clip, "gemini-3.5-transcribe", [this](Result<std::string> r) { results.push_back(r); });
    executor.runUntilIdle();
    EXPECT_EQ(http.request(1).url, "http://127.0.0.1:10/v1beta/interactions");
    EXPECT_EQ(logged.back(), "Transcribing with 1 glossary term(s)");
    http.respond(1, 200, R"({"steps":[{"content":[{"type":"text","text":"  "}]}]})");
    executor.runUntilIdle();
    EXPECT_EQ(results.at(0).message(), "Unexpected response (HTTP 200)");

    EXPECT_EQ(transcribe("stt-rt-v4"), "<0 completions>");
    EXPECT_EQ(sockets.last().request().url, "ws://127.0.0.1:11/transcribe-websocket");
    EXPECT_EQ(platform::findHeader(sockets.last().request().headers, "Authorization"), "Bearer sx-key");

    // A model the hosted service covers never reaches OpenRouter or Gemini directly.
    hostedModel = "openai/whisper-1";
    EXPECT_EQ(transcribe("openai/whisper-1"), "=hosted text");
    EXPECT_EQ(hosted, std::vector<std::string>{"openai/whisper-1 smart"});
    EXPECT_EQ(logged.back(), "Transcribing on Murmurly Pro (openai/whisper-1)");
    EXPECT_EQ(http.callCount(), 2u);
}

TEST_F(FileTranscriptionTest, KeyChecks) {
    std::vector<std::string> shown;
    auto show = [&](const std::string& s) { shown.push_back(s); };
    auto t = make();
    t.checkSonioxKey("stt-rt-v5", show);
    t.checkGeminiKey("gemini-x", show);
    EXPECT_EQ(shown, (std::vector<std::string>{"Add a key first.", "Add a key first."}));

    environment["SONIOX_API_KEY"] = "sx";
    environment["GEMINI_API_KEY"] = "g";
    struct Case {
        bool soniox;
        Result<platform::HttpResponse> reply;
        const char* model;
        const char* expected;
    };
    auto ok = [](int status, std::string body) {
        return Result<platform::HttpResponse>(platform::HttpResponse{status, {}, std::move(body)});
    };
    const Case cases[] = {
        {true, ok(200, R"({"models":[{"id":"stt-rt-v4"},{"id":"stt-rt-v5"}]})"), "stt-rt-v5",
         "✓ Valid — stt-rt-v5 is available."},
        {true, ok(200, R"({"models":[{"id":"stt-rt-v4"}]})"), "stt-rt-v5", "This Soniox model isn't available to this key."},
        {true, ok(401, "{}"), "stt-rt-v5", "Soniox rejected the check (HTTP 401) — check your key."},
        {true, Error{"offline"}, "stt-rt-v5", "Couldn't reach Soniox — try again."},
        {false, ok(200, R"({"displayName":"Gemini X"})"), "gemini-x", "✓ Valid — Gemini X answers to this key."},
        {false, ok(400, R"({"error":{"message":"API key not valid."}})"), "gemini-x", "✕ API key not valid."},
        {false, ok(403, R"({"error":{}})"), "gemini-x", "✕ rejected (HTTP 403)"},
        {false, ok(502, "<html>"), "gemini-x", "Unexpected reply (HTTP 502)."},
        {false, Error{"Host not found"}, "gemini-x", "Couldn't reach Google — Host not found"},
    };
    for (const auto& c : cases) {
        shown.clear();
        const std::size_t index = http.callCount();
        if (c.soniox) t.checkSonioxKey(c.model, show);
        else t.checkGeminiKey(c.model, show);
        ASSERT_EQ(http.callCount(), index + 1);
        http.respond(index, c.reply);
        executor.runUntilIdle();
        EXPECT_EQ(shown, (std::vector<std::string>{"Checking…", c.expected}));
    }
    EXPECT_EQ(http.request(0).url, "https://api.soniox.com/v1/models");
    EXPECT_EQ(platform::findHeader(http.request(0).headers, "Authorization"), "Bearer sx");
    EXPECT_EQ(http.request(4).url, "https://generativelanguage.googleapis.com/v1beta/models/gemini-x");
    EXPECT_EQ(platform::findHeader(http.request(4).headers, "x-goog-api-key"), "g");
    shown.clear();
    t.checkGeminiKey("gemini x", show);
    EXPECT_EQ(shown, std::vector<std::string>{"“gemini x” isn't a usable model name."});

    // iFlytek: "heard nothing" counts as working credentials.
    shown.clear();
    t.checkXfyunCredentials({"a", "k", "s"}, XfyunEngine::mul, show);
    executor.runUntilIdle();
    sockets.last().deliverText(R"({"header":{"code":0,"message":"success","sid":"x","status":2}})");
    executor.runUntilIdle();
    EXPECT_EQ(shown, (std::vector<std::string>{"Checking…", "✓ Valid — xfyun-mul answers to these credentials."}));
    shown.clear();
    t.checkXfyunCredentials({"a", "k", "s"}, XfyunEngine::zh, show);
    executor.runUntilIdle();
    sockets.last().fail({platform::WebSocketError::Kind::upgradeRejected, "401", 401});
    executor.runUntilIdle();
    EXPECT_EQ(shown.back(), "✕ iFlytek refused the connection — check the AppID, key and secret, and that the "
                            "model's service is enabled for this app");
}

}  // namespace
}  // namespace murmurly::speech
