// The Soniox transcriber and recording session as state machines in virtual time, over the fake
// WebSocket: send chain, receive loop, time-outs, single completion, streaming backlog and drain.

#include <gtest/gtest.h>

#include "audio/MicrophoneInput.h"
#include "audio/StreamingPCMRecorder.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "platform/fake/FakeAudio.h"
#include "platform/fake/FakeNetwork.h"
#include "speech/SonioxRecordingSession.h"
#include "speech/SonioxTranscriber.h"
#include "test_support/TempDir.h"

namespace murmurly::speech {
namespace {

using platform::FakeWebSocket;
using platform::WebSocketMessage;
using Kind = WebSocketMessage::Kind;

class SonioxTranscriberTest : public ::testing::Test {
public:
    std::shared_ptr<SonioxTranscriber> make() {
        SonioxTranscriber::Options o;
        o.key = "sx-key";
        o.model = "stt-rt-v5";
        o.client = &sockets;
        o.endpoint = "wss://soniox.test/transcribe-websocket";
        auto t = SonioxTranscriber::make(executor, std::move(o));
        made.push_back(t);
        return t;
    }
    // A transcription still in flight when a test ends is ended by its time-out, as it would be
    // in use; then no transcriber may be left (one that outlived its completion would keep its
    // socket and audio).
    void TearDown() override {
        executor.advanceBy(std::chrono::hours(1));
        for (const auto& t : made) EXPECT_TRUE(t.expired());
    }
    SonioxTranscriber::Completion record() {
        return [this](Result<std::string> r) { results.push_back(std::move(r)); };
    }
    FakeWebSocket& socket() { return sockets.last(); }
    // Text of every frame sent so far, binary frames shown as "<bin N>".
    std::vector<std::string> frames() {
        std::vector<std::string> out;
        for (const auto& m : socket().sent()) {
            out.push_back(m.kind == Kind::text ? m.data : "<bin " + std::to_string(m.data.size()) + ">");
        }
        return out;
    }
    std::string only() {
        EXPECT_EQ(results.size(), 1u);
        if (results.empty()) return "<none>";
        return results[0].ok() ? "=" + results[0].value() : results[0].message();
    }

    FakeExecutor executor;
    platform::FakeWebSocketClient sockets;
    std::vector<Result<std::string>> results;
    std::vector<std::weak_ptr<SonioxTranscriber>> made;
};

constexpr auto k90 = std::chrono::seconds(90);

TEST_F(SonioxTranscriberTest, OneShotSendsConfigurationFramesAndEndThenCompletesOnceWithTheFinalText) {
    auto t = make();
    t->transcribe(std::string(100000, 'w'), {"Murmurly"}, k90, false, record());
    t.reset();  // the transcriber keeps itself alive while it works
    executor.runUntilIdle();
    ASSERT_EQ(sockets.socketCount(), 1u);
    EXPECT_EQ(socket().request().url, "wss://soniox.test/transcribe-websocket");
    EXPECT_EQ(platform::findHeader(socket().request().headers, "Authorization"), "Bearer sx-key");
    auto f = frames();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], R"({"audio_format":"auto","context":{"terms":["Murmurly"]},"model":"stt-rt-v5"})");
    EXPECT_EQ(f[1], "<bin 65536>");
    EXPECT_EQ(f[2], "<bin 34464>");
    EXPECT_EQ(f[3], "");
    EXPECT_EQ(socket().sent()[3].kind, Kind::text);

    socket().deliverText(R"({"tokens":[{"text":" Hello","is_final":true},{"text":" wo","is_final":false}]})");
    socket().deliverText(R"({"tokens":[{"text":" world","is_final":true},{"text":"<fin>","is_final":true}],"finished":true})");
    socket().deliverText(R"({"tokens":[{"text":"late","is_final":true}],"finished":true})");
    executor.runUntilIdle();
    EXPECT_EQ(only(), "= Hello world");
    EXPECT_TRUE(socket().isClosed());
    EXPECT_EQ(socket().closeCode(), 1000);
    executor.advanceBy(std::chrono::seconds(200));  // the time-out was cancelled
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(SonioxTranscriberTest, OneShotFailuresEndInExactlyOneCompletion) {
    struct Case {
        const char* name;
        std::function<void(SonioxTranscriberTest&)> fault;
        const char* message;
    };
    const Case cases[] = {
        {"transport error", [](auto& s) { s.socket().fail({platform::WebSocketError::Kind::connection, "reset", 0}); },
         "Soniox connection ended before transcription finished — check your key and connection"},
        {"closed early", [](auto& s) { s.socket().peerClose(1006); },
         "Soniox connection ended before transcription finished — check your key and connection"},
        {"not JSON", [](auto& s) { s.socket().deliverText("<html>"); }, "Bad response from Soniox"},
        {"binary JSON error", [](auto& s) { s.socket().deliver(WebSocketMessage::binary(R"({"error_code":402})")); },
         "Soniox balance or usage budget is exhausted"},
        {"error with tokens", [](auto& s) { s.socket().deliverText(R"({"error_code":401,"tokens":[]})"); },
         "Soniox rejected the API key — update it in Settings"},
        {"bad token", [](auto& s) { s.socket().deliverText(R"({"tokens":[{"is_final":true}]})"); },
         "Bad token in Soniox response"},
        {"never answers", [](auto& s) { s.executor.advanceBy(std::chrono::seconds(90)); },
         "Soniox did not finish within 90 seconds"},
    };
    for (const auto& c : cases) {
        results.clear();
        auto t = make();
        t->transcribe(std::string(10, 'w'), {}, k90, false, record());
        executor.runUntilIdle();
        c.fault(*this);
        executor.runUntilIdle();
        // Whatever follows is ignored.
        socket().deliverText(R"({"tokens":[],"finished":true})");
        executor.advanceBy(std::chrono::seconds(100));
        EXPECT_EQ(only(), c.message) << c.name;
        EXPECT_TRUE(socket().isClosed()) << c.name;
    }
}

TEST_F(SonioxTranscriberTest, TimeOutIsWholeSecondsAndNotEarly) {
    auto t = make();
    t->transcribe("x", {}, std::chrono::milliseconds(2500), false, record());
    executor.advanceBy(std::chrono::milliseconds(2499));
    EXPECT_TRUE(results.empty());
    executor.advanceBy(std::chrono::milliseconds(1));
    EXPECT_EQ(only(), "Soniox did not finish within 2 seconds");
}

TEST_F(SonioxTranscriberTest, SendErrorAndInputChecksBeforeAnythingIsSent) {
    // The configuration goes out, then the first audio frame fails.
    auto t2 = make();
    sockets.onConnect = [](FakeWebSocket& s) { s.autoCompleteSends = false; };
    t2->transcribe(std::string(10, 'w'), {}, k90, false, record());
    executor.runUntilIdle();
    socket().completeSend();
    executor.runUntilIdle();
    socket().completeSend(std::string("broken pipe"));
    executor.runUntilIdle();
    EXPECT_EQ(only(), "Couldn't send the recording to Soniox — try again");
    sockets.onConnect = nullptr;

    struct Case {
        std::string wav;
        bool pcm;
        const char* message;
    };
    std::string wav44k = std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0data\x04\0\0\0", 44) + "abcd";
    const Case cases[] = {
        {"", false, "The recording is empty"},
        {"not a wav at all", true, "Recording needs 16 kHz mono PCM audio"},
        {wav44k, true, "Recording needs 16 kHz mono PCM audio"},
    };
    for (const auto& c : cases) {
        results.clear();
        const std::size_t before = sockets.socketCount();
        make()->transcribe(c.wav, {}, k90, c.pcm, record());
        executor.runUntilIdle();
        EXPECT_EQ(only(), c.message);
        EXPECT_EQ(sockets.socketCount(), before) << "no connection for " << c.message;
    }
}

TEST_F(SonioxTranscriberTest, PcmFormSendsTheRawSamplesWithTheStreamingConfiguration) {
    std::string wav = std::string("RIFF\x2a\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\x06\0\0\0", 44);
    wav += std::string("\x01\x02\x03\x04\x05", 5);  // the data claims 6 bytes, 5 are there: 4 are sent
    make()->transcribe(wav, {}, k90, true, record());
    executor.runUntilIdle();
    ASSERT_EQ(socket().sent().size(), 3u);
    EXPECT_NE(socket().sent()[0].data.find(R"("audio_format":"pcm_s16le")"), std::string::npos);
    EXPECT_EQ(socket().sent()[1].data, std::string("\x01\x02\x03\x04", 4));
}

TEST_F(SonioxTranscriberTest, SecondStartIsRefusedWithoutDisturbingTheFirst) {
    auto t = make();
    t->transcribe("abc", {}, k90, false, record());
    t->startStream({}, k90, nullptr, nullptr, record());
    executor.runUntilIdle();
    EXPECT_EQ(only(), "This Soniox recording has already started");
    socket().deliverText(R"({"tokens":[{"text":"ok","is_final":true}],"finished":true})");
    executor.runUntilIdle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].value(), "ok");
}

// --- streaming -------------------------------------------------------------------------------

class SonioxStreamTest : public SonioxTranscriberTest {
public:
    void SetUp() override {
        sockets.onConnect = [](FakeWebSocket& s) { s.autoCompleteSends = false; };
        t = make();
        t->startStream({}, std::chrono::seconds(360), [this](std::string f) { finalized.push_back(f); },
                       [this](Soniox::Update u) { updates.push_back(u); }, record());
        executor.runUntilIdle();
    }
    void TearDown() override {
        t.reset();
        SonioxTranscriberTest::TearDown();
    }
    std::shared_ptr<SonioxTranscriber> t;
    std::vector<std::string> finalized;
    std::vector<Soniox::Update> updates;
};

TEST_F(SonioxStreamTest, AudioBeforeReadyIsQueuedThenCoalescedWhileTheSocketLags) {
    t->appendPCM(std::string(640, 'a'));
    executor.runUntilIdle();
    EXPECT_EQ(frames().size(), 1u) << "only the configuration until it has been sent";
    socket().completeSend();  // configuration sent: ready
    executor.runUntilIdle();
    EXPECT_EQ(frames(), (std::vector<std::string>{frames()[0], "<bin 640>"}));
    // One frame in flight: later chunks wait and go out together, up to 64 KiB per frame.
    for (int i = 0; i < 110; ++i) t->appendPCM(std::string(640, 'b'));
    executor.runUntilIdle();
    EXPECT_EQ(frames().size(), 2u);
    socket().completeSend();
    executor.runUntilIdle();
    EXPECT_EQ(frames().back(), "<bin 65536>");
    socket().completeSend();
    executor.runUntilIdle();
    EXPECT_EQ(frames().back(), "<bin 4864>");
    t->endStream();
    socket().completeSend();
    executor.runUntilIdle();
    EXPECT_EQ(frames().back(), "");
    EXPECT_EQ(frames().size(), 5u);

    socket().deliverText(R"({"tokens":[{"text":"Hi","is_final":true,"start_ms":20},{"text":" th","is_final":false}]})");
    socket().deliverText(R"({"tokens":[{"text":"<end>","is_final":true}]})");  // no change, no update
    socket().deliverText(R"({"tokens":[{"text":" there","is_final":true}],"finished":true})");
    executor.runUntilIdle();
    EXPECT_EQ(only(), "=Hi there");
    EXPECT_EQ(finalized, (std::vector<std::string>{"Hi", "Hi there"}));
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].text(), "Hi th");
    EXPECT_EQ(updates[1].text(), "Hi");  // the provisional part was withdrawn
    EXPECT_EQ(updates[2].text(), "Hi there");
}

TEST_F(SonioxStreamTest, EndingBeforeAnyAudioSendsJustTheEmptyFrame) {
    socket().completeSend();
    t->endStream();
    executor.runUntilIdle();
    EXPECT_EQ(frames().size(), 2u);
    EXPECT_EQ(frames()[1], "");
    socket().deliverText(R"({"tokens":[],"finished":true})");
    executor.runUntilIdle();
    EXPECT_EQ(only(), "=");
}

TEST_F(SonioxStreamTest, StreamFailures) {
    struct Case {
        const char* name;
        std::function<void(SonioxStreamTest&)> fault;
        const char* message;
    };
    const Case cases[] = {
        {"odd samples", [](auto& s) { s.t->appendPCM("abc"); }, "Invalid Soniox audio samples"},
        {"backlog over 300 s",
         [](auto& s) {
             s.t->appendPCM(std::string(9'600'000, 'a'));  // exactly the cap (nothing sent yet)
             s.executor.runUntilIdle();
             EXPECT_TRUE(s.results.empty());
             s.t->appendPCM("ab");
         },
         "Soniox connection is too slow — retry the recording"},
        {"finished before the recorder stopped",
         [](auto& s) { s.socket().deliverText(R"({"tokens":[],"finished":true})"); },
         "Soniox ended before the recording stopped — retry the recording"},
        {"cancel", [](auto& s) { s.t->cancel(); }, "Soniox recording cancelled"},
        {"streaming limit", [](auto& s) { s.executor.advanceBy(std::chrono::seconds(360)); },
         "Soniox did not finish within 360 seconds"},
        {"end re-arms the limit",
         [](auto& s) {
             s.executor.advanceBy(std::chrono::seconds(350));
             s.t->endStream();
             s.executor.advanceBy(std::chrono::seconds(29));
             EXPECT_TRUE(s.results.empty());
             s.executor.advanceBy(std::chrono::seconds(1));
         },
         "Soniox did not finish within 30 seconds"},
    };
    t->cancel();  // the fixture's own stream
    executor.runUntilIdle();
    for (const auto& c : cases) {
        SetUp();
        results.clear();
        c.fault(*this);
        executor.runUntilIdle();
        t->appendPCM("abcd");
        t->cancel();
        executor.advanceBy(std::chrono::seconds(400));
        EXPECT_EQ(only(), c.message) << c.name;
        EXPECT_TRUE(socket().isClosed());
    }
}

// --- session ---------------------------------------------------------------------------------

class SonioxSessionTest : public SonioxTranscriberTest {
public:
    std::shared_ptr<SonioxRecordingSession> open() {
        SonioxRecordingSession::Options o;
        o.fileURL = "/tmp/clip.wav";
        o.key = "k";
        o.model = "stt-rt-v5";
        o.client = &sockets;
        o.endpoint = "wss://soniox.test/transcribe-websocket";
        o.onUpdate = [this](Soniox::Update u) {
            EXPECT_TRUE(executor.main().isCurrent());
            updates.push_back(u.text());
            if (updatesHook) updatesHook();
        };
        auto s = SonioxRecordingSession::make(executor, std::move(o));
        executor.runUntilIdle();
        return s;
    }
    SonioxRecordingSession::Completion onMain() {
        return [this](Result<std::string> r) {
            EXPECT_TRUE(executor.main().isCurrent());
            results.push_back(std::move(r));
        };
    }
    std::vector<std::string> updates;
    std::function<void()> updatesHook;
};

TEST_F(SonioxSessionTest, StreamsPcmAndDeliversTheTranscriptOnRelease) {
    auto s = open();
    const std::vector<std::int16_t> samples = {1, -2, 300};
    s->appendPCM(std::span<const std::int16_t>(samples));
    executor.runUntilIdle();
    ASSERT_EQ(socket().sent().size(), 2u);
    EXPECT_EQ(socket().sent()[1].data, std::string("\x01\x00\xfe\xff\x2c\x01", 6));
    socket().deliverText(R"({"tokens":[{"text":"one","is_final":false}]})");
    executor.runUntilIdle();
    EXPECT_EQ(updates, std::vector<std::string>{"one"});
    s->finish(onMain());
    s->appendPCM(std::string("zz"));  // after the release: ignored
    executor.runUntilIdle();
    EXPECT_EQ(socket().sent().back().data, "");
    EXPECT_EQ(socket().sent().size(), 3u);
    socket().deliverText(R"({"tokens":[{"text":"one","is_final":true}],"finished":true})");
    executor.runUntilIdle();
    EXPECT_EQ(only(), "=one");
}

TEST_F(SonioxSessionTest, AFailureWhileSpeakingIsHeldUntilReleaseThenDeliveredAtOnce) {
    auto s = open();
    socket().deliverText(R"({"tokens":[],"finished":true})");
    executor.runUntilIdle();
    EXPECT_TRUE(results.empty());
    s->finish(onMain());
    executor.runUntilIdle();
    EXPECT_EQ(only(), "Soniox ended before the recording stopped — retry the recording");
    s->finish(onMain());
    executor.runUntilIdle();
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(SonioxSessionTest, CancelSuppressesTheCompletionEvenAfterFinish) {
    auto s = open();
    s->finish(onMain());
    executor.runUntilIdle();
    s->cancel();
    socket().deliverText(R"({"tokens":[{"text":"late","is_final":true}],"finished":true})");
    executor.runUntilIdle();
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(socket().isClosed());

    // A result already on its way to the main queue is dropped too: cancel from the last live
    // update, which reaches the main queue just before the completion does.
    std::shared_ptr<SonioxRecordingSession> s2 = open();
    s2->finish(onMain());
    executor.runUntilIdle();
    updatesHook = [&] { s2->cancel(); };
    socket().deliverText(R"({"tokens":[{"text":"done","is_final":true}],"finished":true})");
    executor.runUntilIdle();
    EXPECT_EQ(updates, std::vector<std::string>{"done"});
    EXPECT_TRUE(results.empty());
}

TEST_F(SonioxSessionTest, TheResultArrivesEvenWhenTheCallerLetsGoAfterFinish) {
    auto s = open();
    std::weak_ptr<SonioxRecordingSession> weak = s;
    s->finish(onMain());
    s.reset();
    executor.runUntilIdle();
    socket().deliverText(R"({"tokens":[{"text":"kept","is_final":true}],"finished":true})");
    executor.runUntilIdle();
    EXPECT_EQ(only(), "=kept");
    EXPECT_TRUE(weak.expired());
}

// The main queue held back until the test lets it run, while the serial queues go on, as on
// threads: a result can be waiting on the main queue when the caller cancels and lets go.
class HeldMainExecutor : public Executor {
public:
    explicit HeldMainExecutor(FakeExecutor& inner) : inner_(inner) {}
    Queue& main() override { return main_; }
    std::shared_ptr<Queue> makeSerialQueue(const std::string& name) override { return inner_.makeSerialQueue(name); }
    const Clock& clock() const override { return inner_.clock(); }
    std::size_t held() const { return main_.tasks.size(); }
    void runMain() {
        auto tasks = std::move(main_.tasks);
        main_.tasks.clear();
        for (auto& t : tasks) t();
    }

private:
    struct HeldQueue : Queue {
        std::vector<Task> tasks;
        std::string label = "main";
        void post(Task t) override { tasks.push_back(std::move(t)); }
        void postDelayed(Duration, Task t) override { tasks.push_back(std::move(t)); }
        bool isCurrent() const override { return false; }
        const std::string& name() const override { return label; }
    };
    FakeExecutor& inner_;
    HeldQueue main_;
};

TEST_F(SonioxSessionTest, CancelThenLetGoDropsAResultAlreadyOnItsWayToTheMainQueue) {
    HeldMainExecutor held(executor);
    SonioxRecordingSession::Options o;
    o.key = "k";
    o.model = "stt-rt-v5";
    o.client = &sockets;
    o.endpoint = "wss://soniox.test/transcribe-websocket";
    auto s = SonioxRecordingSession::make(held, std::move(o));
    executor.runUntilIdle();
    s->finish([this](Result<std::string> r) { results.push_back(std::move(r)); });
    executor.runUntilIdle();
    socket().deliverText(R"({"tokens":[{"text":"late","is_final":true}],"finished":true})");
    executor.runUntilIdle();
    ASSERT_GE(held.held(), 1u);  // the delivery waits on the main queue
    s->cancel();
    s.reset();
    executor.runUntilIdle();  // the session queue takes the cancel and lets the session go
    held.runMain();
    EXPECT_TRUE(results.empty());
}

// The controller's streaming path: the microphone's buffers, converted by the streaming recorder,
// reach Soniox while the user is still speaking, words come back before the release, and what was
// streamed is exactly what the clip file holds.
TEST_F(SonioxSessionTest, StreamingRecorderFeedsTheSessionWhileTheUserSpeaks) {
    test::TempDir dir;
    platform::FakeAudioSystem audio{&executor};  // a 48 kHz stereo tone, in virtual time
    auto microphone = MicrophoneInput::create(executor, audio);
    sockets.onConnect = [](FakeWebSocket& s) { s.autoCompleteSends = false; };
    auto session = open();
    std::string recorded;
    auto created = StreamingPCMRecorder::create(
        microphone, dir.path() / "clip.wav",
        [&recorded, weak = std::weak_ptr<SonioxRecordingSession>(session)](std::string_view bytes) {
            recorded.append(bytes);
            if (auto s = weak.lock()) s->appendPCM(std::string(bytes));
        },
        nullptr, nullptr);
    ASSERT_TRUE(created.ok()) << created.message();
    auto recorder = std::move(created).value();
    auto binary = [this] {
        std::string out;
        for (const auto& m : socket().sent()) {
            if (m.kind == Kind::binary) out += m.data;
        }
        return out;
    };

    // The user speaks while the configuration is still on its way: the audio waits.
    executor.advanceBy(std::chrono::milliseconds(500));
    EXPECT_GE(recorded.size(), 12800u);  // 0.4 s at least
    EXPECT_EQ(socket().sent().size(), 1u);
    socket().autoCompleteSends = true;
    socket().completeSend();
    executor.runUntilIdle();
    EXPECT_EQ(binary(), recorded);
    const std::size_t framesAtReady = socket().sent().size();
    const std::size_t bytesAtReady = recorded.size();

    // From then on every chunk goes out as it is recorded (not in one batch at the release), and
    // the words come back live.
    executor.advanceBy(std::chrono::seconds(1));
    EXPECT_GE(recorded.size(), bytesAtReady + 28800u);  // 0.9 s at least
    EXPECT_GE(socket().sent().size(), framesAtReady + 20);
    EXPECT_EQ(binary(), recorded);
    socket().deliverText(R"({"tokens":[{"text":"Hel","is_final":false,"start_ms":120}]})");
    executor.advanceBy(std::chrono::milliseconds(200));
    EXPECT_EQ(updates, std::vector<std::string>{"Hel"});
    EXPECT_TRUE(results.empty());

    // Release: the recorder's last samples, then the end of audio, then the transcript.
    recorder->stop();
    session->finish(onMain());
    executor.runUntilIdle();
    EXPECT_EQ(binary(), recorded);
    EXPECT_EQ(socket().sent().back().kind, Kind::text);
    EXPECT_EQ(socket().sent().back().data, "");
    socket().deliverText(R"({"tokens":[{"text":"Hello","is_final":true,"start_ms":120}],"finished":true})");
    executor.runUntilIdle();
    EXPECT_EQ(only(), "=Hello");

    const std::string wav = files::readFile(dir.path() / "clip.wav").value();
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(44), recorded);
}

}  // namespace
}  // namespace murmurly::speech
