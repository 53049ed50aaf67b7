#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/AudioEnhance.h"
#include "audio/ClipRecorder.h"
#include "audio/PcmConverter.h"
#include "audio/SonioxWAVHeader.h"
#include "audio/StreamingPCMRecorder.h"
#include "audio/WavFile.h"
#include "base/FakeExecutor.h"
#include "platform/fake/FakeAudio.h"

namespace murmurly {
namespace {

using platform::AudioFormat;
using platform::SampleType;
namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double rms(const std::vector<std::int16_t>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += (s[i] / 32768.0) * (s[i] / 32768.0);
    return std::sqrt(sum / static_cast<double>(to - from));
}

std::vector<std::int16_t> convertInChunks(const AudioFormat& format, std::size_t total, std::size_t chunk) {
    auto converter = PcmConverter::create(format);
    EXPECT_TRUE(converter);
    const auto bytes = platform::encodeTone(format, total, 0, 440, 0.25);
    std::vector<std::int16_t> out;
    for (std::size_t at = 0; at < total; at += chunk) {
        const std::size_t n = std::min(chunk, total - at);
        EXPECT_TRUE(converter->convert({format, bytes.data() + at * format.bytesPerFrame(), n}, out));
    }
    converter->flush(out);
    return out;
}

TEST(PcmConverter, ChunkSizeDoesNotChangeTheResult) {
    for (const AudioFormat format : {AudioFormat{48000, 2, SampleType::Float32}, AudioFormat{44100, 1, SampleType::Int16},
                                     AudioFormat{22050, 2, SampleType::Int24}, AudioFormat{16000, 1, SampleType::Int16}}) {
        SCOPED_TRACE(format.sampleRate);
        const std::size_t total = static_cast<std::size_t>(format.sampleRate);  // one second
        const auto whole = convertInChunks(format, total, total);
        EXPECT_NEAR(static_cast<double>(whole.size()), 16000.0, 1.0);
        EXPECT_EQ(convertInChunks(format, total, 1), whole);
        EXPECT_EQ(convertInChunks(format, total, 1024), whole);
        EXPECT_EQ(convertInChunks(format, total, 7), whole);
        // A 0.25 sine has an RMS of 0.177 (-15.1 dBFS); the 80-sample edges aside.
        EXPECT_NEAR(rms(whole, 80, whole.size() - 80), 0.25 / std::sqrt(2.0), 0.002);
    }
}

TEST(PcmConverter, SixteenKilohertzMonoPassesThroughBitForBit) {
    const AudioFormat format{16000, 1, SampleType::Int16};
    const auto bytes = platform::encodeTone(format, 500, 0, 440, 0.9);
    auto converter = PcmConverter::create(format);
    std::vector<std::int16_t> out;
    ASSERT_TRUE(converter->convert({format, bytes.data(), 500}, out));
    converter->flush(out);
    ASSERT_EQ(out.size(), 500u);
    EXPECT_EQ(std::memcmp(out.data(), bytes.data(), 1000), 0);
    EXPECT_FALSE(PcmConverter::create(AudioFormat{0, 1, SampleType::Int16}));
}

class StreamingPCMRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("murmurly-rec-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<StreamingPCMRecorder> start(const fs::path& file) {
        auto r = StreamingPCMRecorder::create(
            mic, file, [this](std::string_view b) { streamed.append(b); }, [this] { ++firstAudio; },
            [this](const Error& e) { failures.push_back(e.message); });
        EXPECT_TRUE(r.ok());
        return r.ok() ? std::move(r).value() : nullptr;
    }

    FakeExecutor executor;
    platform::FakeAudioSystem audio{&executor};
    std::shared_ptr<MicrophoneInput> mic = MicrophoneInput::create(executor, audio);
    fs::path dir;
    std::string streamed;
    int firstAudio = 0;
    std::vector<std::string> failures;
};

TEST_F(StreamingPCMRecorderTest, RecordsAContinuousClipAcrossADeviceSwitch) {
    const fs::path file = dir / "clip.wav";
    auto rec = start(file);
    EXPECT_EQ(rec->averagePower(0), -160.0f);
    executor.advanceBy(seconds(3.2));
    // 3.2 s at 48 kHz in 1024-frame taps: within one chunk (341 frames at 16 kHz) of 3.2 s,
    // less what the resampler holds back until the end.
    EXPECT_NEAR(rec->currentTime(), 3.2, 0.03);
    EXPECT_NEAR(rec->averagePower(0), -15.05, 0.2);
    EXPECT_EQ(firstAudio, 1);

    // The device switches to 16 kHz mono: a new converter, the same file.
    audio.format = AudioFormat{16000, 1, SampleType::Int16};
    audio.latest().simulateConfigurationChange();
    executor.advanceBy(seconds(1.0));
    rec->stop();
    const double recorded = rec->currentTime();
    EXPECT_NEAR(recorded, 4.2, 0.1);
    const auto streamedBefore = streamed.size();
    executor.advanceBy(seconds(1.0));
    rec->stop();  // a second stop does nothing
    EXPECT_EQ(streamed.size(), streamedBefore);
    executor.runUntilIdle();
    EXPECT_FALSE(mic->isOpen());

    const std::string wav = readAll(file);
    auto header = SonioxWAVHeader::parse(wav);
    ASSERT_TRUE(header.ok() && header->has_value());
    EXPECT_EQ((*header)->audioOffset, 44);
    EXPECT_EQ((*header)->audioBytes, static_cast<std::int64_t>(wav.size() - 44));
    EXPECT_EQ(wav.substr(44), streamed);  // what was streamed is what was written
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(static_cast<double>(wav.size() - 44) / 32000.0, recorded);

    auto parsed = AudioEnhance::parse(wav);
    ASSERT_TRUE(parsed);
    // No gap at the switch: the tone goes on at full level on both sides of it.
    const std::size_t seam = static_cast<std::size_t>(3.2 * 16000);
    for (std::size_t at = 1600; at + 1600 < parsed->samples.size(); at += 1600) {
        EXPECT_NEAR(rms(parsed->samples, at, at + 1600), 0.177, 0.02) << "at " << at << " seam " << seam;
    }
}

TEST_F(StreamingPCMRecorderTest, AFileThatCannotBeCreatedAttachesNothing) {
    auto r = StreamingPCMRecorder::create(mic, dir / "missing" / "clip.wav", nullptr, nullptr, nullptr);
    EXPECT_FALSE(r.ok());
    executor.runUntilIdle();
    EXPECT_FALSE(mic->isOpen());

    auto clip = ClipRecorder::start(mic, dir / "missing" / "clip.wav", nullptr);
    ASSERT_FALSE(clip.ok());
    EXPECT_EQ(clip.message(), "Could not start the microphone");
}

TEST_F(StreamingPCMRecorderTest, ClipRecorderMetersAndReportsAMicThatCannotStart) {
    auto clip = ClipRecorder::start(mic, dir / "a.wav", nullptr);
    ASSERT_TRUE(clip.ok());
    auto& rec = *clip.value();
    executor.advanceBy(seconds(0.5));
    EXPECT_EQ(rec.averagePower(0), -160.0f);  // nothing until the meter is read
    rec.updateMeters();
    EXPECT_NEAR(rec.averagePower(0), -15.05, 0.2);
    rec.stop();
    EXPECT_NEAR(rec.currentTime(), 0.5, 0.03);
    EXPECT_TRUE(WavFile::readPcm16Mono(readAll(dir / "a.wav")));

    // No usable format, a start that keeps failing, a refused start: the same one failure.
    struct Case {
        const char* why;
        AudioFormat format;
        int failStarts;
        bool refused;
    };
    const AudioFormat usable = audio.format;
    for (const Case c : {Case{"format", AudioFormat{0, 0, SampleType::Float32}, 0, false},
                         Case{"busy", usable, 1000, false}, Case{"refused", usable, 1000, true}}) {
        SCOPED_TRACE(c.why);
        audio.format = c.format;
        audio.failStarts = c.failStarts;
        audio.refuseStarts = c.refused;
        std::vector<std::string> failed;
        auto broken = ClipRecorder::start(mic, dir / "b.wav", [&](const Error& e) { failed.push_back(e.message); });
        ASSERT_TRUE(broken.ok());
        executor.advanceBy(seconds(1));
        EXPECT_EQ(failed, std::vector<std::string>{"Could not start the microphone"});
        EXPECT_FALSE(mic->isOpen());
        broken.value()->stop();
        executor.advanceBy(seconds(30));
        EXPECT_EQ(failed.size(), 1u);
    }
}

TEST_F(StreamingPCMRecorderTest, AMicThatCannotStartFailsTheStreamButNeverAfterStop) {
    audio.failStarts = 1000;
    auto rec = start(dir / "a.wav");
    executor.advanceBy(seconds(1));
    EXPECT_EQ(failures, std::vector<std::string>{"Could not start the microphone"});
    rec->stop();

    // A failure already queued for the main queue when the recorder stops is dropped.
    audio.refuseStarts = true;
    failures.clear();
    rec = start(dir / "b.wav");
    mic->controlQueue().post([&] { rec->stop(); });  // runs right after the failed open
    executor.advanceBy(seconds(1));
    EXPECT_TRUE(failures.empty());
}

TEST_F(StreamingPCMRecorderTest, OnlyTheStreamingRecorderKeepsABluetoothMicWarm) {
    audio.bluetooth = true;
    auto clip = ClipRecorder::start(mic, dir / "clip.wav", nullptr);
    ASSERT_TRUE(clip.ok());
    executor.advanceBy(seconds(0.5));
    clip.value()->stop();
    executor.runUntilIdle();
    EXPECT_FALSE(mic->isOpen());
    EXPECT_FALSE(audio.latest().isRunning());
    EXPECT_NEAR(clip.value()->currentTime(), 0.5, 0.03);

    auto streaming = start(dir / "stream.wav");
    executor.advanceBy(seconds(0.5));
    streaming->stop();
    executor.runUntilIdle();
    EXPECT_TRUE(mic->isOpen());
    EXPECT_TRUE(audio.latest().isRunning());
    executor.advanceBy(seconds(MicrophoneInput::warmFor + 1));
    EXPECT_FALSE(mic->isOpen());
    EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace murmurly
