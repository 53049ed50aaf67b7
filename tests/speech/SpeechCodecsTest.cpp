// Protocol codecs of the speech engines, as tables: catalog and classification, the OpenRouter
// and Gemini requests and replies, the Soniox configuration and token replies, the iFlytek
// credentials, signing, hot words, frames and result assembly, and live speech segments.

#include <gtest/gtest.h>

#include "base/Crypto.h"
#include "base/Json.h"
#include "base/Unicode.h"
#include "speech/LiveSpeechSegment.h"
#include "speech/ModelCatalog.h"
#include "speech/Soniox.h"
#include "speech/TranscriptionRequests.h"
#include "speech/Xfyun.h"

namespace murmurly::speech {
namespace {

using json::Json;

// --- catalog -------------------------------------------------------------------------------

TEST(ModelCatalogTest, ClassifiesByPrefixFirstMatchWins) {
    struct Case {
        const char* id;
        Provider provider;
    };
    const Case cases[] = {
        {"stt-rt-v5", Provider::soniox},          {"stt-rt-v4", Provider::soniox},
        {"gemini-3.5-transcribe", Provider::gemini}, {"google/gemini-2.5-flash", Provider::openRouter},
        {"xfyun-zh", Provider::xfyun},            {"xfyun-en", Provider::xfyun},
        {"openai/whisper-1", Provider::openRouter}, {"", Provider::openRouter},
        {"Stt-rt-v5", Provider::openRouter},
        {"local/pocketsphinx-en-us", Provider::offline}, {"local/other", Provider::offline},
        {"server/whisper-1", Provider::server},   {"server/", Provider::server},
        {"openai/local/x", Provider::openRouter},
    };
    for (const auto& c : cases) EXPECT_EQ(providerFor(c.id), c.provider) << c.id;
    EXPECT_STREQ(providerName(Provider::xfyun), "iFlytek");
    EXPECT_STREQ(providerName(Provider::openRouter), "OpenRouter");
}

TEST(ModelCatalogTest, CatalogOrderTitlesAndCustomModels) {
    const auto& ids = ModelCatalog::suggestedModels();
    ASSERT_EQ(ids.size(), 12u);
    EXPECT_EQ(ids.front(), "stt-rt-v5");
    EXPECT_EQ(ids[4], "openai/gpt-transcribe");
    EXPECT_EQ(ids[9], "mistralai/voxtral-mini-transcribe");
    EXPECT_EQ(ids[10], "local/pocketsphinx-en-us");
    EXPECT_EQ(ids.back(), "server/whisper-1");
    EXPECT_EQ(ModelCatalog::detail("local/pocketsphinx-en-us"), "Offline · English · on this computer");
    EXPECT_EQ(ModelCatalog::title("xfyun-zh"), "iFlytek · Chinese");
    EXPECT_EQ(ModelCatalog::detail("openai/whisper-1"), "Uses your OpenRouter key.");
    EXPECT_EQ(ModelCatalog::title("stt-rt-v4"), "stt-rt-v4");
    EXPECT_EQ(ModelCatalog::detail("stt-rt-v4"), "Custom model. Choose a transcription model that accepts audio.");
}

// --- OpenRouter and Gemini requests --------------------------------------------------------

const std::string kAudio = std::string("RIFF\0\0\0\0WAVEdata\xff\x01", 18);

TranscriptionSettings settings(std::string model, std::optional<std::string> key = "sk-test") {
    TranscriptionSettings s;
    s.url = "https://example.test/api/v1/audio/transcriptions";
    s.model = std::move(model);
    s.apiKey = std::move(key);
    return s;
}

TEST(OpenRouterRequestTest, JsonBodyForGptTranscribeWithAndWithoutTerms) {
    std::vector<std::string> logged;
    LogFn log = [&](const std::string& l) { logged.push_back(l); };

    auto plain = openRouterRequest(kAudio, settings("openai/gpt-transcribe"), {}, log);
    ASSERT_TRUE(plain) << plain.message();
    EXPECT_EQ(plain->method, "POST");
    EXPECT_EQ(plain->timeout, std::chrono::seconds(90));
    EXPECT_EQ(platform::findHeader(plain->headers, "authorization"), "Bearer sk-test");
    EXPECT_EQ(platform::findHeader(plain->headers, "Content-Type"), "application/json");
    auto body = json::parse(plain->body);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, Json::parse(R"({"model":"openai/gpt-transcribe","input_audio":{"data":")" +
                                 crypto::base64(kAudio) + R"(","format":"wav"}})"));
    EXPECT_TRUE(logged.empty());

    auto withTerms = openRouterRequest(kAudio, settings("openai/gpt-transcribe-2"), {"Kubernetes", "Zoë"}, log);
    ASSERT_TRUE(withTerms);
    auto b = json::parse(withTerms->body);
    ASSERT_TRUE(b);
    EXPECT_EQ((*b)["provider"], Json::parse(R"({"options":{"openai":{"keywords":["Kubernetes","Zoë"]}}})"));
    EXPECT_EQ((*b)["model"], "openai/gpt-transcribe-2");
    EXPECT_EQ(logged, std::vector<std::string>{"Transcribing with 2 glossary term(s)"});
}

TEST(OpenRouterRequestTest, MultipartBodyByteForByteForOtherModels) {
    auto r = openRouterRequest(kAudio, settings("openai/whisper-1"), {"ignored"}, {});
    ASSERT_TRUE(r);
    auto type = platform::findHeader(r->headers, "Content-Type");
    ASSERT_TRUE(type);
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(type->starts_with(prefix));
    const std::string boundary = type->substr(prefix.size());
    ASSERT_TRUE(boundary.starts_with("hushnote-"));
    EXPECT_EQ(boundary.size(), 9u + 36u);
    EXPECT_EQ(r->body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nopenai/whisper-1\r\n" +
                           "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                           "Content-Type: audio/wav\r\n\r\n" +
                           kAudio + "\r\n--" + boundary + "--\r\n");
    // A fresh boundary every time.
    auto again = openRouterRequest(kAudio, settings("openai/whisper-1"), {}, {});
    EXPECT_NE(platform::findHeader(again->headers, "Content-Type"), type);
}

TEST(OpenRouterRequestTest, BuildFailures) {
    EXPECT_EQ(openRouterRequest(kAudio, settings("openai/whisper-1", std::nullopt), {}, {}).message(),
              "No API key configured");
    EXPECT_EQ(openRouterRequest(kAudio, settings("openai/gpt-transcribe"), {"bad \xff utf8"}, {}).message(),
              "Could not encode the request");
    EXPECT_EQ(geminiRequest(kAudio, settings("gemini-x", std::nullopt), {}, {}).message(),
              "No Gemini key. Add GEMINI_API_KEY to ~/.config/hushnote/.env");
    EXPECT_EQ(geminiRequest(kAudio, settings("gemini-\xc3"), {}, {}).message(), "Could not encode the request");
}

TEST(GeminiRequestTest, BodyAndTranscriptionConfig) {
    auto s = settings("gemini-3.5-transcribe", "g-key");
    s.cleanup = false;
    auto bare = geminiRequest(kAudio, s, {}, {});
    ASSERT_TRUE(bare);
    EXPECT_EQ(platform::findHeader(bare->headers, "x-goog-api-key"), "g-key");
    EXPECT_EQ(platform::findHeader(bare->headers, "Content-Type"), "application/json");
    EXPECT_FALSE(platform::findHeader(bare->headers, "Authorization"));
    EXPECT_EQ(*json::parse(bare->body),
              Json::parse(R"({"model":"gemini-3.5-transcribe","input":[{"type":"audio","mime_type":"audio/wav","data":")" +
                          crypto::base64(kAudio) + R"("}],"generation_config":{"transcription_config":{}}})"));

    s.cleanup = true;
    auto full = geminiRequest(kAudio, s, {"Murmurly"}, {});
    EXPECT_EQ((*json::parse(full->body))["generation_config"],
              Json::parse(R"({"transcription_config":{"mode":"smart","custom_vocabulary":["Murmurly"]}})"));
}

TEST(TranscriptionReplyTest, CommonHandlingInOrder) {
    auto ok = [](int status, std::string body) {
        return Result<platform::HttpResponse>(platform::HttpResponse{status, {}, std::move(body)});
    };
    TranscriptParser openRouter = [](const Json& j) { return openRouterTranscript(j); };
    struct Case {
        Result<platform::HttpResponse> reply;
        std::string expected;  // "=" prefix: success with the rest
    };
    const Case cases[] = {
        {Error{"The request timed out."}, "The request timed out."},
        {ok(200, ""), "Bad response from OpenRouter"},
        {ok(200, "<html>"), "Bad response from OpenRouter"},
        {ok(200, "[1]"), "Bad response from OpenRouter"},
        {ok(401, R"({"error":{"message":"No auth"},"text":"x"})"), "No auth"},
        {ok(500, R"({"error":{"code":5}})"), "Unexpected response (HTTP 500)"},
        {ok(401, R"({"error":{"message":""}})"), "Unexpected response (HTTP 401)"},
        {ok(429, R"({"error":{"message":" \n"}})"), "Unexpected response (HTTP 429)"},
        {ok(200, R"({"error":"flat","text":" hi "})"), "= hi "},
        {ok(200, R"({"text":5})"), "Unexpected response (HTTP 200)"},
        {ok(200, R"({"text":""})"), "="},
    };
    for (const auto& c : cases) {
        auto r = handleTranscriptionReply(c.reply, "OpenRouter", openRouter);
        if (c.expected.starts_with("=")) {
            ASSERT_TRUE(r) << r.message();
            EXPECT_EQ(*r, c.expected.substr(1));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.message(), c.expected);
        }
    }
}

TEST(TranscriptionReplyTest, GeminiTranscriptJoinsTextItemsAndRefusesBlank) {
    std::vector<std::string> logged;
    LogFn log = [&](const std::string& l) { logged.push_back(l); };
    auto joined = geminiTranscript(Json::parse(R"({"steps":[
        {"content":[{"type":"text","text":" Hello"},{"type":"thought","text":"no"},{"type":"text"}]},
        {"other":1},
        {"content":[{"type":"text","text":"world "}]}]})"),
                                   log);
    EXPECT_EQ(joined, " Hello world ");
    EXPECT_TRUE(logged.empty());
    EXPECT_FALSE(geminiTranscript(Json::parse(R"({"steps":[{"content":[{"type":"text","text":" \n "}]}]})"), log));
    EXPECT_FALSE(geminiTranscript(Json::parse(R"({})"), log));
    EXPECT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "Gemini returned no transcript — treating as a failure, not an empty paste");

    TranscriptParser gemini = [&](const Json& j) { return geminiTranscript(j, log); };
    auto blank = handleTranscriptionReply(platform::HttpResponse{200, {}, R"({"steps":[]})"}, "Gemini", gemini);
    EXPECT_EQ(blank.message(), "Unexpected response (HTTP 200)");
}

// --- Soniox --------------------------------------------------------------------------------

TEST(SonioxConfigurationTest, TermSelection) {
    auto repeat = [](const std::string& unit, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += unit;
        return s;
    };
    // Distinct 200-character terms: 29 of them use 29 * 204 = 5916 of the 6000 characters.
    std::vector<std::string> budget;
    for (int i = 0; i < 30; ++i) budget.push_back(std::to_string(1000 + i) + std::string(196, 'x'));
    budget.push_back("short");
    std::vector<std::string> budgetExpected(budget.begin(), budget.begin() + 29);
    budgetExpected.push_back("short");
    std::vector<std::string> many;
    for (int i = 0; i < 105; ++i) many.push_back("term" + std::to_string(i));

    struct Case {
        const char* name;
        std::vector<std::string> terms;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"trim, skip empty, first spelling wins",
         {"  Kubernetes\n", "", " \t", "kubernetes", "KUBERNETES", "Zoë", "ZOË"},
         {"Kubernetes", "Zoë"}},
        {"200 characters pass, 201 do not", {repeat("b", 201), repeat("a", 200)}, {repeat("a", 200)}},
        {"length in characters, not bytes", {repeat("é", 200), repeat("ü", 201)}, {repeat("é", 200)}},
        {"at most 100 terms", many, std::vector<std::string>(many.begin(), many.begin() + 100)},
        {"the budget skips a term, later shorter terms still fit", budget, budgetExpected},
    };
    for (const auto& c : cases) EXPECT_EQ(Soniox::selectTerms(c.terms), c.expected) << c.name;
}

TEST(SonioxConfigurationTest, FileAndStreamingForms) {
    auto file = Json::parse(*Soniox::configuration("stt-rt-v5", {}, false));
    EXPECT_EQ(file, Json::parse(R"({"model":"stt-rt-v5","audio_format":"auto"})"));
    auto stream = Json::parse(*Soniox::configuration("stt-rt-v5", {"Murmurly", "murmurly"}, true));
    EXPECT_EQ(stream, Json::parse(R"({"model":"stt-rt-v5","audio_format":"pcm_s16le","sample_rate":16000,
        "num_channels":1,"enable_endpoint_detection":true,"max_endpoint_delay_ms":2000,
        "endpoint_sensitivity":-0.5,"context":{"terms":["Murmurly"]}})"));
}

TEST(SonioxTranscriptTest, ConsumeFinalsProvisionalsMarkersAndErrors) {
    Soniox::Transcript t;
    auto r = t.consume(R"({"tokens":[{"text":"Hel","is_final":true,"start_ms":100},
        {"text":"lo","is_final":false,"start_ms":300},{"text":"<end>","is_final":true}]})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(t.finalized, "Hel");
    EXPECT_EQ(t.provisional, "lo");
    EXPECT_EQ(t.update().tokens, (std::vector<Soniox::Token>{{"Hel", 100.0}, {"lo", 300.0}}));
    // The provisional part is rebuilt from scratch by every reply.
    ASSERT_TRUE(t.consume(R"({"tokens":[{"text":"lo","is_final":true},{"text":" wor","is_final":false},
        {"text":"x","is_final":false,"translation_status":"translation"}]})"));
    EXPECT_EQ(t.update().text(), "Hello wor");
    EXPECT_EQ(t.finalTokens.back().startMilliseconds, std::nullopt);
    // Markers alone change nothing.
    const auto before = t.update();
    ASSERT_TRUE(t.consume(R"({"tokens":[{"text":"<fin>","is_final":true}]})"));
    EXPECT_EQ(t.provisional, "");
    t.provisional = before.provisional;
    t.provisionalTokens = {{" wor", std::nullopt}};
    // Finished clears the provisional part.
    auto done = t.consume(R"({"tokens":[],"finished":true})");
    ASSERT_TRUE(done);
    EXPECT_TRUE(*done);
    EXPECT_EQ(t.finalized, "Hello");
    EXPECT_EQ(t.provisional, "");

    struct Case {
        const char* reply;
        const char* message;
    };
    const Case errors[] = {
        {"not json", "Bad response from Soniox"},
        {"[]", "Bad response from Soniox"},
        {R"({"finished":true})", "Bad response from Soniox"},
        {R"({"tokens":[1]})", "Bad response from Soniox"},
        {R"({"tokens":[{"text":"a"}]})", "Bad token in Soniox response"},
        {R"({"tokens":[{"text":1,"is_final":true}]})", "Bad token in Soniox response"},
        {R"({"error_code":401,"tokens":[{"text":"a","is_final":true}]})",
         "Soniox rejected the API key — update it in Settings"},
        {R"({"error_code":402})", "Soniox balance or usage budget is exhausted"},
        {R"({"error_code":403})", "This Soniox key needs real-time speech-to-text permission"},
        {R"({"error_code":429})", "Soniox is at its usage limit — try again later"},
        {R"({"error_code":503,"error_message":"busy"})", "Soniox could not transcribe this recording (error 503)"},
    };
    for (const auto& e : errors) {
        Soniox::Transcript fresh;
        fresh.finalized = "kept";
        auto res = fresh.consume(e.reply);
        ASSERT_FALSE(res) << e.reply;
        EXPECT_EQ(res.message(), e.message) << e.reply;
        EXPECT_EQ(fresh.finalized, "kept");
    }
    EXPECT_EQ(Soniox::timeoutMessage(90), "Soniox did not finish within 90 seconds");
    EXPECT_EQ(Soniox::timeoutMessage(29.9), "Soniox did not finish within 29 seconds");
}

// --- live speech -----------------------------------------------------------------------------

TEST(LiveSpeechSegmentTest, CutoffKeepsOnlyLaterTokens) {
    LiveSpeechSegment s;
    s.receive(LiveSpeechUpdate::from(Soniox::Update{"one two", " three", {{"one", 1000.0}, {" two", 1500.0}, {" three", 2000.0}, {"?", std::nullopt}}}));
    EXPECT_EQ(s.text(), "one two three");
    EXPECT_FALSE(s.hasManualEdits());
    EXPECT_EQ(s.maximumTokenStartMilliseconds(), 2000.0);
    s.beginAfterEdit(1.5);
    EXPECT_TRUE(s.hasManualEdits());
    EXPECT_EQ(s.text(), " two three");
    s.receive(LiveSpeechUpdate{"x", {{"x", std::nullopt}}});
    EXPECT_EQ(s.maximumTokenStartMilliseconds(), std::nullopt);
    EXPECT_EQ(s.text(), "");
}

// --- iFlytek ---------------------------------------------------------------------------------

TEST(XfyunTest, CredentialsParsing) {
    const XfyunCredentials expected{"app1", "key2", "secret3"};
    for (const char* text : {"app1:key2:secret3", "app1, key2, secret3", "app1 key2\tsecret3\n", " :app1::key2,secret3: "}) {
        auto c = Xfyun::parseCredentials(text);
        ASSERT_TRUE(c) << text;
        EXPECT_EQ(c->appId, expected.appId);
        EXPECT_EQ(c->apiKey, expected.apiKey);
        EXPECT_EQ(c->apiSecret, expected.apiSecret);
        EXPECT_EQ(Xfyun::joined(*c), "app1:key2:secret3");
    }
    for (const char* text : {"app1:key2", "a:b:c:d", "", "   "}) EXPECT_FALSE(Xfyun::parseCredentials(text)) << text;
    EXPECT_EQ(Xfyun::engine("xfyun-mul"), XfyunEngine::mul);
    EXPECT_FALSE(Xfyun::engine("xfyun-en"));
}

// Computed independently of the code with the openssl command line:
//   printf 'host: iat.xf-yun.com\ndate: Sun, 06 Nov 1994 08:49:37 GMT\nGET /v1 HTTP/1.1' |
//     openssl dgst -sha256 -hmac 'secret-123' -binary | openssl base64 -A
//   printf 'api_key="key-456", algorithm="hmac-sha256", headers="host date request-line", signature="%s"' "$sig" |
//     openssl base64 -A
TEST(XfyunTest, SigningMatchesAnIndependentVector) {
    const auto date = std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(Xfyun::rfc1123(date), "Sun, 06 Nov 1994 08:49:37 GMT");
    const std::string sig = Xfyun::signature("iat.xf-yun.com", "Sun, 06 Nov 1994 08:49:37 GMT", "secret-123");
    EXPECT_EQ(sig, "3yBYcuDGDsF2/QXppRxPAu0gpS55U69V5B9am5T0qck=");
    const std::string auth =
        "YXBpX2tleT0ia2V5LTQ1NiIsIGFsZ29yaXRobT0iaG1hYy1zaGEyNTYiLCBoZWFkZXJzPSJob3N0IGRhdGUgcmVxdWVzdC1saW5lIiwgc2lnbmF0"
        "dXJlPSIzeUJZY3VER0RzRjIvUVhwcFJ4UEF1MGdwUzU1VTY5VjVCOWFtNVQwcWNrPSI=";
    EXPECT_EQ(Xfyun::authorization("key-456", sig), auth);
    const std::string url = Xfyun::authorizedURL("wss://iat.xf-yun.com", {"app", "key-456", "secret-123"}, date);
    EXPECT_EQ(url, "wss://iat.xf-yun.com/v1?authorization=" + Xfyun::percentEncode(auth) +
                       "&date=Sun%2C%2006%20Nov%201994%2008%3A49%3A37%20GMT&host=iat.xf-yun.com");
    EXPECT_EQ(Xfyun::percentEncode("a+b/c=d~"), "a%2Bb%2Fc%3Dd~");
    // An overridden base signs its own authority, port included.
    EXPECT_NE(Xfyun::authorizedURL("ws://127.0.0.1:8080", {"app", "k", "s"}, date).find("&host=127.0.0.1%3A8080"),
              std::string::npos);
}

TEST(XfyunTest, HotWords) {
    EXPECT_FALSE(Xfyun::hotwords({}));
    EXPECT_FALSE(Xfyun::hotwords({" ", "|"}));
    EXPECT_EQ(Xfyun::hotwords({"a|b", "  ", " 讯飞 "}), "dhw=utf-8;a b|讯飞");
    // 10 + 1014 = 1024 fits exactly; the next term (even a short one) stops the list.
    auto exact = Xfyun::hotwords({std::string(1014, 'x'), "y"});
    EXPECT_EQ(exact, "dhw=utf-8;" + std::string(1014, 'x'));
    std::vector<std::string> many(400, "词语");
    auto capped = Xfyun::hotwords(many);
    ASSERT_TRUE(capped);
    EXPECT_LE(unicode::characterCount(*capped), 1024u);
    EXPECT_EQ(unicode::characterCount(*capped), 10u + 2u + 337u * 3);  // one more term would make 1026
}

TEST(XfyunTest, FramesFor1281Bytes) {
    const std::string pcm(1281, '\x01');
    auto frames = Xfyun::frames(XfyunEngine::mul, "app", pcm, std::string("dhw=utf-8;x"));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]["header"], Json::parse(R"({"app_id":"app","status":0})"));
    EXPECT_EQ(frames[0]["parameter"], Json::parse(R"({"iat":{"domain":"slm","language":"mul_cn","accent":"mandarin",
        "eos":6000,"dhw":"dhw=utf-8;x","result":{"encoding":"utf8","compress":"raw","format":"json"}}})"));
    EXPECT_EQ(frames[0]["payload"]["audio"],
              Json({{"encoding", "raw"}, {"sample_rate", 16000}, {"channels", 1}, {"bit_depth", 16}, {"seq", 1},
                    {"status", 0}, {"audio", crypto::base64(pcm.substr(0, 1280))}}));
    EXPECT_FALSE(frames[1].contains("parameter"));
    EXPECT_EQ(frames[1]["header"]["status"], 1);
    EXPECT_EQ(frames[1]["payload"]["audio"]["seq"], 2);
    EXPECT_EQ(frames[1]["payload"]["audio"]["audio"], crypto::base64("\x01"));
    EXPECT_EQ(frames[2]["header"]["status"], 2);
    EXPECT_EQ(frames[2]["payload"]["audio"]["seq"], 3);
    EXPECT_EQ(frames[2]["payload"]["audio"]["status"], 2);
    EXPECT_EQ(frames[2]["payload"]["audio"]["audio"], "");
    // No hot words: no "dhw"; no audio: just the closing frame.
    EXPECT_FALSE(Xfyun::frames(XfyunEngine::zh, "a", pcm, std::nullopt)[0]["parameter"]["iat"].contains("dhw"));
    EXPECT_EQ(Xfyun::frames(XfyunEngine::zh, "a", "", std::nullopt).size(), 1u);
}

std::string resultText(const std::string& inner) {
    return R"({"header":{"code":0,"message":"success","sid":"s1","status":1},"payload":{"result":{"text":")" +
           crypto::base64(inner) + R"("}}})";
}

TEST(XfyunTest, DecodeAndAssembleWithReplacements) {
    auto reply = Xfyun::decode(resultText(R"({"sn":3,"pgs":"rpl","rg":[2,4],"ws":[{"cw":[{"w":"你"},{"w":"x"}]},{"cw":[{"w":"好"}]},{"cw":[]}]})"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 0);
    EXPECT_EQ(reply->sid, "s1");
    ASSERT_TRUE(reply->segment);
    EXPECT_EQ(reply->segment->text, "你好");
    EXPECT_EQ(reply->segment->replaceRange, std::make_pair(2LL, 4LL));

    struct Case {
        const char* inner;
        std::optional<std::pair<long long, long long>> range;
    };
    const Case ranges[] = {
        {R"({"sn":1,"pgs":"rpl","rg":[4,2]})", std::nullopt},
        {R"({"sn":1,"pgs":"apd","rg":[1,2]})", std::nullopt},
        {R"({"sn":1,"pgs":"rpl","rg":[1,2,3]})", std::nullopt},
        {R"({"sn":1,"pgs":"rpl","rg":[1,"2"]})", std::nullopt},
        {R"({"sn":1,"pgs":"rpl","rg":[2,2]})", std::make_pair(2LL, 2LL)},
    };
    for (const auto& c : ranges) EXPECT_EQ(Xfyun::segment(Json::parse(c.inner))->replaceRange, c.range) << c.inner;

    Xfyun::Assembler a;
    a.add({5, "五", std::nullopt});  // out of order
    a.add({1, "一", std::nullopt});
    a.add({2, "二", std::nullopt});
    a.add({3, "三", std::nullopt});
    a.add({4, "四", std::nullopt});
    EXPECT_EQ(a.text(), "一二三四五");
    a.add({6, "改", std::make_pair(2LL, 4LL)});
    EXPECT_EQ(a.text(), "一五改");
    a.add({1, " ", std::nullopt});
    EXPECT_FALSE(a.isEmpty());
    Xfyun::Assembler blank;
    blank.add({1, " \n", std::nullopt});
    EXPECT_TRUE(blank.isEmpty());

    EXPECT_FALSE(Xfyun::decode("nope"));
    EXPECT_FALSE(Xfyun::decode(R"({"payload":{}})"));
    EXPECT_FALSE(Xfyun::decode(R"({"header":{"code":"0"}})"));
    auto failed = Xfyun::decode(R"({"header":{"code":10165,"message":"invalid handle","status":2}})");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, 10165);
    EXPECT_FALSE(failed->segment);
    EXPECT_FALSE(Xfyun::decode(R"({"header":{"code":0,"status":1},"payload":{"result":{"text":"!!"}}})")->segment);
}

TEST(XfyunTest, PcmOnlyFrom16kMonoWav) {
    auto wav = [](std::uint32_t rate, std::size_t samples) {
        std::string w = "RIFF";
        auto u32 = [&](std::uint32_t v) {
            for (int s = 0; s < 32; s += 8) w.push_back(static_cast<char>((v >> s) & 0xff));
        };
        auto u16 = [&](std::uint16_t v) {
            w.push_back(static_cast<char>(v & 0xff));
            w.push_back(static_cast<char>(v >> 8));
        };
        u32(static_cast<std::uint32_t>(36 + samples * 2));
        w += "WAVEfmt ";
        u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
        w += "data";
        u32(static_cast<std::uint32_t>(samples * 2));
        for (std::size_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>(i));
        return w;
    };
    auto pcm = Xfyun::pcm(wav(16000, 3));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(*pcm, std::string("\x00\x00\x01\x00\x02\x00", 6));
    EXPECT_FALSE(Xfyun::pcm(wav(44100, 3)));
    EXPECT_FALSE(Xfyun::pcm("RIFF"));
}

}  // namespace
}  // namespace murmurly::speech
