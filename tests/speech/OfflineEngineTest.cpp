// The offline engine on real recorded speech (pocketsphinx-testdata): the words of a clip, the
// same words when the recording is streamed in 100 ms chunks, one model load for many clips, the
// personal dictionary's unknown words, and every fault as a message rather than a crash. The
// decoder really runs; the queues are virtual.

#include <gtest/gtest.h>

#include <fstream>

#include "audio/AudioEnhance.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeNetwork.h"
#include "settings/Config.h"
#include "speech/FileTranscription.h"
#include "speech/OfflineEngine.h"
#include "test_support/TempDir.h"

namespace murmurly::speech {
namespace {

const std::filesystem::path kTestData = "/usr/share/pocketsphinx/test/data";
constexpr const char* kGoForward = "go forward ten meters";
constexpr std::size_t kChunkBytes = 3200;  // 100 ms of 16 kHz 16-bit mono

std::vector<std::int16_t> rawSamples(const std::filesystem::path& file) {
    auto bytes = files::readFile(file);
    EXPECT_TRUE(bytes.ok()) << file << " (install pocketsphinx-testdata)";
    if (!bytes) return {};
    std::vector<std::int16_t> samples(bytes->size() / 2);
    std::memcpy(samples.data(), bytes->data(), samples.size() * 2);
    return samples;
}

std::size_t count(const std::vector<std::string>& lines, std::string_view part) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

class OfflineEngineTest : public ::testing::Test {
public:
    void SetUp() override {
        Config::Options o;
        o.home = home.path();
        o.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        o.mainQueue = &executor.main();
        o.loginItems = &loginItems;
        config = std::make_unique<Config>(std::move(o));
        goForward = rawSamples(kTestData / "goforward.raw");
    }

    std::shared_ptr<OfflineEngine> makeEngine(std::filesystem::path dir = PocketSphinxDecoder::kDefaultModelDirectory) {
        return OfflineEngine::make({executor, std::move(dir), [this](const std::string& l) { logged.push_back(l); }});
    }
    // The app's path for a finished clip: the file is read and conditioned, then dispatched by id.
    Result<std::string> transcribeFile(const std::shared_ptr<OfflineEngine>& engine, const std::filesystem::path& clip) {
        FileTranscription::Dependencies d{*config, executor, http, sockets, {}, {}, {}, {}, {}, {}};
        d.log = [this](const std::string& l) { logged.push_back(l); };
        d.glossaryTerms = [this] { return terms; };
        FileTranscription transcription(std::move(d));
        transcription.setOfflineEngine(engine);
        std::vector<Result<std::string>> results;
        transcription.transcribe(clip, kOfflineModel, [&](Result<std::string> r) {
            EXPECT_TRUE(executor.main().isCurrent());
            results.push_back(std::move(r));
        });
        executor.runUntilIdle();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? Result<std::string>(Error{"no completion"}) : results[0];
    }
    std::filesystem::path writeClip(const std::string& name, const std::string& bytes) {
        const auto path = home.path() / name;
        EXPECT_TRUE(files::writeFileAtomically(path, bytes));
        return path;
    }
    // Streams `samples` as the recorder would: one odd byte first (the rest arrives split across
    // sample boundaries), then 100 ms chunks, the queues running between chunks.
    Result<std::string> stream(const std::shared_ptr<OfflineEngine>& engine, const std::vector<std::int16_t>& samples,
                               std::vector<std::string>* partials = nullptr) {
        auto s = engine->startStream(terms, [partials](const LiveSpeechUpdate& u) {
            if (partials) partials->push_back(u.text);
        });
        const std::string_view bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
        s->appendPCM(bytes.substr(0, 1));
        for (std::size_t at = 1; at < bytes.size(); at += kChunkBytes) {
            s->appendPCM(bytes.substr(at, kChunkBytes));
            executor.runUntilIdle();
        }
        std::vector<Result<std::string>> results;
        s->finish([&](Result<std::string> r) {
            EXPECT_TRUE(executor.main().isCurrent());
            results.push_back(std::move(r));
        });
        executor.runUntilIdle();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? Result<std::string>(Error{"no completion"}) : results[0];
    }

    test::TempDir home;
    FakeExecutor executor;
    platform::FakeLoginItems loginItems;
    platform::FakeHttpClient http;
    platform::FakeWebSocketClient sockets;
    std::unique_ptr<Config> config;
    std::vector<std::int16_t> goForward;
    std::vector<std::string> terms;
    std::vector<std::string> logged;
};

TEST_F(OfflineEngineTest, RecognisesRecordedSpeechOnThisComputerWithOneModelLoad) {
    auto engine = makeEngine();
    const auto clip = writeClip("goforward.wav", AudioEnhance::write(goForward, 16000));
    terms = {"Murmurly", "forward", "Zyxqv meters"};

    auto first = transcribeFile(engine, clip);
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_EQ(*first, kGoForward);
    auto second = transcribeFile(engine, clip);
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_EQ(*second, kGoForward);

    EXPECT_EQ(http.callCount(), 0u);
    EXPECT_EQ(sockets.socketCount(), 0u);
    EXPECT_TRUE(engine->loaded());
    EXPECT_EQ(count(logged, "Offline: loaded the PocketSphinx model"), 1u);
    // The dictionary's words the model lacks are named once, the known ones never.
    ASSERT_EQ(count(logged, "does not know"), 1u);
    const std::string& skipped = *std::find_if(logged.begin(), logged.end(),
                                               [](const std::string& l) { return l.find("does not know") != std::string::npos; });
    EXPECT_NE(skipped.find("murmurly, zyxqv"), std::string::npos) << skipped;
    EXPECT_EQ(skipped.find("forward"), std::string::npos) << skipped;
}

TEST_F(OfflineEngineTest, StreamingGivesGrowingPartialsAndTheFileResult) {
    auto engine = makeEngine();
    engine->preload();
    executor.runUntilIdle();
    ASSERT_TRUE(engine->loaded());

    std::vector<std::string> partials;
    auto streamed = stream(engine, goForward, &partials);
    ASSERT_TRUE(streamed.ok()) << streamed.message();
    EXPECT_EQ(*streamed, kGoForward);
    auto fromFile = transcribeFile(engine, writeClip("goforward.wav", AudioEnhance::write(goForward, 16000)));
    ASSERT_TRUE(fromFile.ok());
    EXPECT_EQ(*streamed, *fromFile);

    // The text grows while the user speaks: several updates, each a new text, the first shorter
    // than the end.
    ASSERT_GE(partials.size(), 2u);
    for (std::size_t i = 1; i < partials.size(); ++i) EXPECT_NE(partials[i], partials[i - 1]);
    EXPECT_LT(partials.front().size(), streamed->size());
    EXPECT_EQ(count(logged, "Offline: loaded the PocketSphinx model"), 1u);

    // A stream dropped halfway leaves the decoder free for the next one.
    auto abandoned = engine->startStream({}, nullptr);
    abandoned->appendPCM(std::string_view(reinterpret_cast<const char*>(goForward.data()), goForward.size()));
    abandoned->cancel();
    executor.runUntilIdle();
    auto again = stream(engine, goForward);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(*again, kGoForward);
}

TEST_F(OfflineEngineTest, FaultsAreMessagesNeverCrashes) {
    // A directory with the model's layout whose language model is not one.
    const auto damaged = home.path() / "damaged";
    std::filesystem::create_directories(damaged);
    std::filesystem::create_directory_symlink(std::filesystem::path(PocketSphinxDecoder::kDefaultModelDirectory) / "en-us",
                                              damaged / "en-us");
    std::filesystem::create_symlink(std::filesystem::path(PocketSphinxDecoder::kDefaultModelDirectory) / "cmudict-en-us.dict",
                                    damaged / "cmudict-en-us.dict");
    ASSERT_TRUE(files::writeFileAtomically(damaged / "en-us.lm.bin", "not a language model"));
    const auto wav = writeClip("clip.wav", AudioEnhance::write(goForward, 16000));

    struct Case {
        std::filesystem::path model;
        std::filesystem::path clip;
        std::string message;  // the start of it
    };
    const Case cases[] = {
        {home.path() / "nowhere", wav, "The offline model is not installed: en-us/mdef missing in "},
        {damaged, wav, "The offline model in " + damaged.string() + " is damaged (reinstall the pocketsphinx-en-us"},
        {PocketSphinxDecoder::kDefaultModelDirectory, writeClip("44k.wav", AudioEnhance::write(goForward, 44100)),
         OfflineEngine::kNotPCM},
        {PocketSphinxDecoder::kDefaultModelDirectory, writeClip("clip.mp3", "ID3 not a wav file at all, but long enough"),
         OfflineEngine::kNotPCM},
    };
    for (const auto& c : cases) {
        auto engine = makeEngine(c.model);
        auto result = transcribeFile(engine, c.clip);
        ASSERT_FALSE(result.ok()) << c.model;
        EXPECT_EQ(result.message().rfind(c.message, 0), 0u) << result.message();
        if (c.clip == wav) {
            // The stream of the same engine says the same, once, at its finish.
            auto streamed = stream(engine, goForward);
            ASSERT_FALSE(streamed.ok());
            EXPECT_EQ(streamed.message(), result.message());
            EXPECT_FALSE(engine->loaded());
        }
    }
    EXPECT_EQ(count(logged, "install the pocketsphinx-en-us package"), 2u);  // the file, then the stream

    // The decoder taken away mid-stream (another model chosen): that stream fails, the next works.
    auto engine = makeEngine();
    auto s = engine->startStream({}, nullptr);
    s->appendPCM(std::string_view(reinterpret_cast<const char*>(goForward.data()), 16000));
    engine->release();
    s->appendPCM(std::string_view(reinterpret_cast<const char*>(goForward.data()) + 16000, 16000));
    std::optional<Result<std::string>> interrupted;
    s->finish([&](Result<std::string> r) { interrupted = std::move(r); });
    executor.runUntilIdle();
    ASSERT_TRUE(interrupted.has_value());
    ASSERT_FALSE(interrupted->ok());
    EXPECT_EQ(interrupted->message(), "The offline recogniser was interrupted \xE2\x80\x94 try again");
    auto after = stream(engine, goForward);
    ASSERT_TRUE(after.ok()) << after.message();
    EXPECT_EQ(*after, kGoForward);
}

}  // namespace
}  // namespace murmurly::speech
