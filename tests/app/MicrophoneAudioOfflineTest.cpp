// The app's side of the offline engine: the decoder is loaded ahead when the offline model is in
// use (at start-up or when chosen) and released when another model is chosen, and a streamed
// dictation's live session is the offline engine's, with its partial texts and its final text.
// The decoder is real (pocketsphinx-en-us, a testdata recording); the queues are virtual.

#include <gtest/gtest.h>

#include <cstring>

#include "app/MicrophoneAudio.h"
#include "app/ModelChoice.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "base/NotificationCenter.h"
#include "platform/fake/FakeAudio.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeNetwork.h"
#include "settings/Config.h"
#include "speech/ModelCatalog.h"
#include "speech/OfflineEngine.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

class MicrophoneAudioOfflineTest : public ::testing::Test {
public:
    void SetUp() override {
        Config::Options o;
        o.home = home.path();
        o.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        o.mainQueue = &executor.main();
        o.notifications = &center;
        o.loginItems = &loginItems;
        config = std::make_unique<Config>(std::move(o));
        engine = speech::OfflineEngine::make({executor, speech::PocketSphinxDecoder::kDefaultModelDirectory, {}});
        auto bytes = files::readFile("/usr/share/pocketsphinx/test/data/goforward.raw");
        ASSERT_TRUE(bytes.ok()) << "install pocketsphinx-testdata";
        recording = *bytes;
    }
    std::unique_ptr<MicrophoneAudio> makeAudio() {
        return std::make_unique<MicrophoneAudio>(executor, *config, MicrophoneInput::create(executor, audioSystem),
                                                 sockets, [](const std::string&) {}, &center, engine);
    }

    test::TempDir home;
    FakeExecutor executor;
    NotificationCenter center{executor.main()};
    platform::FakeLoginItems loginItems;
    platform::FakeAudioSystem audioSystem;
    platform::FakeWebSocketClient sockets;
    std::unique_ptr<Config> config;
    std::shared_ptr<speech::OfflineEngine> engine;
    std::string recording;
};

TEST_F(MicrophoneAudioOfflineTest, TheDecoderFollowsTheChosenModel) {
    // No key, no model chosen: the offline model, loaded at start-up.
    auto audio = makeAudio();
    executor.runUntilIdle();
    EXPECT_TRUE(engine->loaded());

    config->set("MODEL", std::string("openai/whisper-1"));
    executor.runUntilIdle();
    EXPECT_FALSE(engine->loaded());
    config->set("SOUNDS", std::string("0"));  // any other change leaves it alone
    executor.runUntilIdle();
    EXPECT_FALSE(engine->loaded());
    config->set("MODEL", std::string(speech::kOfflineModel));
    executor.runUntilIdle();
    EXPECT_TRUE(engine->loaded());

    // Gone with the app's audio side: nothing follows the settings any more.
    audio.reset();
    config->set("MODEL", std::string("openai/whisper-1"));
    executor.runUntilIdle();
    EXPECT_TRUE(engine->loaded());
}

TEST_F(MicrophoneAudioOfflineTest, AStreamedDictationIsDecodedWhileItIsRecorded) {
    auto audio = makeAudio();
    const ModelChoice model = ModelChoice::current(*config);
    ASSERT_TRUE(model.streaming);

    // A session dropped unfinished (a cancelled dictation) leaves the decoder to the next one.
    auto dropped = audio->startLiveSession(home.path() / "a.wav", model, [](const speech::LiveSpeechUpdate&) {});
    dropped->appendPCM(std::string_view(recording).substr(0, 32000));
    dropped.reset();
    executor.runUntilIdle();

    std::vector<std::string> updates;
    auto session = audio->startLiveSession(home.path() / "b.wav", model,
                                           [&](const speech::LiveSpeechUpdate& u) { updates.push_back(u.text); });
    for (std::size_t at = 0; at < recording.size(); at += 3200) {
        session->appendPCM(std::string_view(recording).substr(at, 3200));
        executor.runUntilIdle();
    }
    const std::size_t whileSpeaking = updates.size();
    std::optional<Result<std::string>> final;
    session->finish([&](Result<std::string> r) { final = std::move(r); });
    executor.runUntilIdle();
    ASSERT_TRUE(final.has_value());
    ASSERT_TRUE(final->ok()) << final->message();
    EXPECT_EQ(final->value(), "go forward ten meters");
    EXPECT_GE(whileSpeaking, 2u);
    EXPECT_EQ(sockets.socketCount(), 0u);  // nothing went to a service
}

}  // namespace
}  // namespace murmurly
