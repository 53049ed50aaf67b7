#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "audio/MicrophoneInput.h"
#include "base/FakeExecutor.h"
#include "base/ThreadQueue.h"
#include "platform/fake/FakeAudio.h"

namespace murmurly {
namespace {

using platform::AudioFormat;
using platform::SampleType;

class MicrophoneInputTest : public ::testing::Test {
protected:
    MicrophoneInputTest() {
        mic->setLog([this](const std::string& line) { lines.push_back(line); });
    }

    int attach(MicrophoneInput::WhenIdle whenIdle = MicrophoneInput::WhenIdle::keepWarm) {
        return mic->attach([this](const platform::AudioBuffer& b) { framesSeen += b.frames; },
                           [this](const Error& e) {
                               failures.push_back(e.message);
                               if (!executor.main().isCurrent()) ++failuresOffMain;
                           },
                           whenIdle);
    }
    int count(const std::string& part) const {
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
    }
    void advance(double s) { executor.advanceBy(seconds(s)); }
    platform::FakeAudioEngine& engine() { return audio.latest(); }

    FakeExecutor executor;
    platform::FakeAudioSystem audio{&executor};
    std::shared_ptr<MicrophoneInput> mic = MicrophoneInput::create(executor, audio);
    std::vector<std::string> lines;
    std::vector<std::string> failures;
    int failuresOffMain = 0;
    std::size_t framesSeen = 0;
};

TEST_F(MicrophoneInputTest, AttachOpensAndDetachClosesABuiltInMic) {
    EXPECT_EQ(mic->permission(), MicrophoneInput::Permission::notDetermined);
    EXPECT_EQ(MicrophoneInput::permissionText(mic->permission()), std::string("Not asked yet \xE2\x80\x94 start a dictation."));
    const int token = attach();
    EXPECT_EQ(token, 1);
    executor.runUntilIdle();
    EXPECT_TRUE(mic->isOpen());
    EXPECT_TRUE(engine().isRunning());
    EXPECT_EQ(mic->permission(), MicrophoneInput::Permission::granted);
    EXPECT_EQ(MicrophoneInput::permissionText(mic->permission()), std::string("Granted."));
    advance(1.0);
    EXPECT_GE(framesSeen, 46u * 1024);

    mic->detach(token);  // keep-warm is on, but the mic is not Bluetooth
    executor.runUntilIdle();
    EXPECT_FALSE(mic->isOpen());
    EXPECT_FALSE(engine().isRunning());
    EXPECT_FALSE(engine().hasTap());
    const auto seen = framesSeen;
    advance(5);
    EXPECT_EQ(framesSeen, seen);
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(executor.nextDelay(), std::nullopt);  // no watchdog left behind
}

TEST_F(MicrophoneInputTest, AStaleTokenChangesNothing) {
    const int older = attach();
    executor.runUntilIdle();
    std::size_t newerFrames = 0;
    const int newer = mic->attach([&](const platform::AudioBuffer& b) { newerFrames += b.frames; }, nullptr);
    mic->detach(older);  // an older dictation's late stop
    executor.runUntilIdle();
    EXPECT_TRUE(mic->isOpen());
    EXPECT_EQ(mic->attachedToken(), newer);
    advance(0.5);
    EXPECT_GT(newerFrames, 0u);
    mic->detach(newer);
    executor.runUntilIdle();
    EXPECT_FALSE(mic->isOpen());

    // Detaching before the queued attach has run: the attach runs first, then the detach.
    const int quick = attach();
    mic->detach(quick);
    executor.runUntilIdle();
    EXPECT_FALSE(mic->isOpen());
    EXPECT_EQ(mic->attachedToken(), 0);
}

TEST_F(MicrophoneInputTest, KeepsOnlyABluetoothMicWarmAndOnlyForAConsumerThatAskedForIt) {
    using enum MicrophoneInput::WhenIdle;
    struct Case {
        std::optional<bool> bluetooth;
        bool keepWarm;
        MicrophoneInput::WhenIdle whenIdle;
        bool staysOpen;
    };
    for (const Case c : {Case{true, true, keepWarm, true}, Case{false, true, keepWarm, false},
                         Case{std::nullopt, true, keepWarm, false}, Case{true, false, keepWarm, false},
                         Case{true, true, close, false}}) {
        SCOPED_TRACE(::testing::Message() << "bluetooth " << c.bluetooth.value_or(-1) << " keepWarm " << c.keepWarm
                                          << " asked " << (c.whenIdle == keepWarm));
        audio.bluetooth = c.bluetooth;
        mic->setKeepWarm(c.keepWarm);
        const int token = attach(c.whenIdle);
        executor.runUntilIdle();
        mic->detach(token);
        executor.runUntilIdle();
        EXPECT_EQ(mic->isOpen(), c.staysOpen);
        EXPECT_EQ(engine().isRunning(), c.staysOpen);
        advance(61);
        EXPECT_FALSE(mic->isOpen());
    }
    EXPECT_EQ(lines, std::vector<std::string>{"Microphone: closed after 60s unused"});

    // A consumer that did not ask, recording from a mic another one kept warm, closes it after use.
    audio.bluetooth = true;
    mic->setKeepWarm(true);
    mic->detach(attach(keepWarm));
    executor.runUntilIdle();
    ASSERT_TRUE(mic->isOpen());
    mic->detach(attach(close));
    executor.runUntilIdle();
    EXPECT_EQ(count("Microphone: already open, recording at once"), 1);
    EXPECT_FALSE(mic->isOpen());
    EXPECT_FALSE(engine().isRunning());
}

TEST_F(MicrophoneInputTest, AttachingWhileKeptOpenRecordsAtOnceAndCancelsTheClose) {
    audio.bluetooth = true;
    int token = attach();
    executor.runUntilIdle();
    mic->detach(token);
    advance(30);
    ASSERT_TRUE(mic->isOpen());
    const int starts = engine().starts;

    token = attach();
    executor.runUntilIdle();
    EXPECT_EQ(count("Microphone: already open, recording at once"), 1);
    EXPECT_EQ(engine().starts, starts);
    const auto before = framesSeen;
    advance(0.05);
    EXPECT_GT(framesSeen, before);
    advance(60);  // the earlier 60 s close must not fire under the new dictation
    EXPECT_TRUE(mic->isOpen());
    EXPECT_EQ(count("closed after"), 0);

    // Switching the option off closes a kept-open mic at once.
    mic->detach(token);
    executor.runUntilIdle();
    ASSERT_TRUE(mic->isOpen());
    mic->setKeepWarm(false);
    executor.runUntilIdle();
    EXPECT_FALSE(mic->isOpen());
}

TEST_F(MicrophoneInputTest, AStalledInputIsRestartedAtMostFiveTimes) {
    audio.flowing = false;
    attach();
    executor.runUntilIdle();
    advance(1.0);
    EXPECT_EQ(count("no audio"), 0);  // 1.0 s of silence is still fine
    advance(0.25);
    ASSERT_EQ(count("Microphone: no audio for 1.2s; restarting the input"), 1);
    EXPECT_EQ(count("Microphone: restarted in 0.00s"), 1);
    EXPECT_EQ(audio.engines.size(), 2u);  // a fresh engine replaced the stalled one

    advance(30);
    EXPECT_EQ(count("restarting the input"), 5);
    EXPECT_EQ(count("Microphone: still no audio after 5 restarts; waiting for the device"), 1);
    EXPECT_EQ(audio.engines.size(), 6u);
    EXPECT_EQ(lines.size(), 11u);
    EXPECT_EQ(failures, std::vector<std::string>{MicrophoneInput::kNoAudioFailure});

    // The next attach starts counting afresh; flowing audio keeps the watchdog quiet.
    audio.flowing = true;
    mic->detach(mic->attachedToken());
    executor.runUntilIdle();
    attach();
    advance(10);
    EXPECT_EQ(lines.size(), 11u);
    EXPECT_GT(framesSeen, 0u);
}

TEST_F(MicrophoneInputTest, TenFailedReopensEndWithOneLine) {
    attach();
    executor.runUntilIdle();
    audio.failStarts = 1000;
    engine().simulateStop();  // stopped without notice; the watchdog notices
    advance(30);
    EXPECT_EQ(count("Microphone: reopen failed (-3), trying again"), 10);
    EXPECT_EQ(count("Microphone: still stopped after 10 tries; no more audio for this dictation"), 1);
    EXPECT_EQ(lines.size(), 11u);
    EXPECT_EQ(failures, std::vector<std::string>{MicrophoneInput::kNoAudioFailure});
    EXPECT_EQ(failuresOffMain, 0);
    EXPECT_TRUE(mic->isOpen());  // still meant to be open: a new attach tries again

    audio.failStarts = 0;
    mic->detach(mic->attachedToken());
    attach();
    executor.runUntilIdle();
    EXPECT_TRUE(engine().isRunning());
}

TEST_F(MicrophoneInputTest, AFailedOpenIsRetriedOnAFreshEngine) {
    audio.failStarts = 1;
    attach();
    executor.runUntilIdle();
    EXPECT_EQ(lines, std::vector<std::string>{"Microphone: open failed (-3), trying again"});
    advance(0.3);
    EXPECT_EQ(count("Microphone: reopened after a device change (48000 Hz, 2 ch) in 0.00s"), 1);
    EXPECT_EQ(audio.engines.size(), 2u);
    EXPECT_TRUE(engine().isRunning());
    EXPECT_TRUE(failures.empty());
}

TEST(MicrophoneInputStart, AnInputThatCannotStartFailsTheConsumerOnce) {
    struct Case {
        int failStarts;
        bool refused;
        double reportedAfter;  // seconds after the attach
        int engines;           // made for the attempts (a retry runs on a fresh one)
    };
    for (const Case c : {Case{2, false, 0.3, 2}, Case{1, true, 0.0, 1}}) {
        SCOPED_TRACE(::testing::Message() << "refused " << c.refused);
        std::vector<std::string> failures;
        bool onMain = true;
        std::size_t frames = 0;
        FakeExecutor executor;
        platform::FakeAudioSystem audio{&executor};
        auto mic = MicrophoneInput::create(executor, audio);
        audio.failStarts = c.failStarts;
        audio.refuseStarts = c.refused;
        const int token = mic->attach([&](const platform::AudioBuffer& b) { frames += b.frames; },
                                      [&](const Error& e) {
                                          failures.push_back(e.message);
                                          onMain = onMain && executor.main().isCurrent();
                                      });
        executor.runUntilIdle();
        if (c.reportedAfter > 0) {
            EXPECT_TRUE(failures.empty());
            executor.advanceBy(seconds(c.reportedAfter - 0.01));
            EXPECT_TRUE(failures.empty());
            executor.advanceBy(seconds(0.01));
        }
        EXPECT_EQ(failures, std::vector<std::string>{"Could not start the microphone"});
        EXPECT_TRUE(onMain);
        EXPECT_FALSE(mic->isOpen());
        EXPECT_EQ(mic->attachedToken(), 0);
        EXPECT_EQ(audio.engines.size(), static_cast<std::size_t>(c.engines));
        EXPECT_EQ(mic->permission(), c.refused ? MicrophoneInput::Permission::denied
                                               : MicrophoneInput::Permission::notDetermined);
        // Given up for good: no watchdog, no reopen, no second report.
        executor.advanceBy(seconds(30));
        EXPECT_EQ(executor.nextDelay(), std::nullopt);
        EXPECT_EQ(failures.size(), 1u);
        EXPECT_EQ(audio.engines.size(), static_cast<std::size_t>(c.engines));

        // The consumer's own late detach is harmless; the next dictation opens afresh.
        mic->detach(token);
        mic->attach([&](const platform::AudioBuffer& b) { frames += b.frames; }, nullptr);
        executor.advanceBy(seconds(0.1));
        EXPECT_TRUE(mic->isOpen());
        EXPECT_GT(frames, 0u);
    }
}

TEST_F(MicrophoneInputTest, ARepairThatGivesUpTellsTheConsumerOnceAndKeepsNothingWarm) {
    audio.bluetooth = true;
    audio.flowing = false;
    const int token = attach();
    advance(7.4);
    EXPECT_TRUE(failures.empty());  // still restarting
    advance(0.1);
    ASSERT_EQ(count("still no audio after 5 restarts"), 1);
    EXPECT_EQ(failures, std::vector<std::string>{"The microphone stopped delivering audio"});

    // Then the input stops as well and cannot be reopened: that repair gives up too, silently.
    audio.failStarts = 1000;
    engine().simulateStop();
    advance(30);
    EXPECT_EQ(count("still stopped after 10 tries"), 1);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(failuresOffMain, 0);

    // A Bluetooth mic that failed its dictation is not kept open for the next one, even while it
    // runs (silently).
    audio.failStarts = 0;
    mic->detach(token);
    executor.runUntilIdle();
    const int again = attach();
    advance(7.5);
    ASSERT_EQ(failures.size(), 2u);
    ASSERT_TRUE(engine().isRunning());
    mic->detach(again);
    executor.runUntilIdle();
    EXPECT_FALSE(mic->isOpen());
    EXPECT_FALSE(engine().isRunning());
}

TEST_F(MicrophoneInputTest, ConfigurationChanges) {
    // While attached: reopen on the new device, same engine.
    const int token = attach();
    executor.runUntilIdle();
    audio.format = AudioFormat{16000, 1, SampleType::Int16};
    engine().simulateConfigurationChange();
    executor.runUntilIdle();
    EXPECT_EQ(count("Microphone: reopened after a device change (16000 Hz, 1 ch) in 0.00s"), 1);
    EXPECT_EQ(engine().startedFormat, audio.format);
    EXPECT_TRUE(engine().isRunning());

    // Kept open (Bluetooth) and then the headset goes away: close instead of reopening.
    audio.bluetooth = true;
    mic->detach(token);
    executor.runUntilIdle();
    ASSERT_TRUE(mic->isOpen());
    engine().simulateConfigurationChange();
    executor.runUntilIdle();
    EXPECT_EQ(count("Microphone: device changed while kept open; closed"), 1);
    EXPECT_FALSE(mic->isOpen());
    advance(61);
    EXPECT_EQ(count("closed after"), 0);
}

TEST_F(MicrophoneInputTest, ARetiredEngineIsIgnored) {
    audio.flowing = false;
    attach();
    executor.runUntilIdle();
    advance(1.25);  // one stall restart: engine 1 is retired
    ASSERT_EQ(audio.engines.size(), 2u);
    audio.flowing = true;
    ASSERT_NE(audio.engines[0], nullptr);
    EXPECT_FALSE(audio.engines[0]->hasConfigurationHandler());
    const auto before = lines.size();
    audio.engines[0]->simulateConfigurationChange();
    executor.runUntilIdle();
    EXPECT_EQ(lines.size(), before);
    EXPECT_TRUE(audio.engines[1]->isRunning());
}

TEST_F(MicrophoneInputTest, AnUnusableFormatFailsTheConsumer) {
    audio.format = AudioFormat{0, 0, SampleType::Float32};
    attach();
    executor.runUntilIdle();
    EXPECT_EQ(failures, std::vector<std::string>{"Could not open the microphone audio format"});
    EXPECT_FALSE(mic->isOpen());
    EXPECT_EQ(mic->attachedToken(), 0);
    EXPECT_EQ(mic->permission(), MicrophoneInput::Permission::denied);
    EXPECT_EQ(MicrophoneInput::permissionText(mic->permission()), std::string("Denied \xE2\x80\x94 dictation can't record."));
    advance(1);
    EXPECT_EQ(executor.nextDelay(), std::nullopt);  // no watchdog left behind
}

TEST_F(MicrophoneInputTest, TheStartUpCheckSettlesThePermission) {
    std::vector<bool> answers;
    mic->requestAccess([&](bool granted) { answers.push_back(granted); });
    executor.runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(mic->permission(), MicrophoneInput::Permission::granted);
    EXPECT_FALSE(mic->isOpen());  // only asked, nothing opened

    audio.format = AudioFormat{0, 0, SampleType::Float32};
    mic->requestAccess([&](bool granted) { answers.push_back(granted); });
    executor.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(mic->permission(), MicrophoneInput::Permission::denied);
}

TEST(MicrophoneInputThreads, CloseNowClosesFromAnotherThread) {
    ThreadExecutor executor;
    platform::FakeAudioSystem audio;  // no executor: nothing flows, nothing else is scheduled
    audio.bluetooth = true;
    auto mic = MicrophoneInput::create(executor, audio);
    const int token = mic->attach([](const platform::AudioBuffer&) {}, nullptr);
    mic->detach(token);
    mic->closeNow();  // runs after the attach and detach on the control queue
    EXPECT_FALSE(mic->isOpen());
    EXPECT_EQ(audio.latest().starts, 1);
    EXPECT_FALSE(audio.latest().isRunning());
}

}  // namespace
}  // namespace murmurly
