// Real capture against the private PulseAudio server of scripts/test-audio-server.sh (the ctest
// fixture starts it; the environment points libpulse and pactl at it).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio/AudioEnhance.h"
#include "audio/ClipRecorder.h"
#include "audio/MicrophoneInput.h"
#include "audio/SonioxWAVHeader.h"
#include "audio/StreamingPCMRecorder.h"
#include "audio/WavFile.h"
#include "base/ThreadQueue.h"
#include "platform/linux/PulseAudioInput.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path serverDir() {
    const char* d = std::getenv("MURMURLY_TEST_AUDIO_DIR");
    return d ? fs::path(d) : fs::path(MURMURLY_TEST_AUDIO_DIR);
}

// Points libpulse and pactl at the private server (the directory comes from the fixture).
void useTestServer() {
    const fs::path d = serverDir();
    ::setenv("PULSE_SERVER", ("unix:" + (d / "run" / "native").string()).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (d / "run").c_str(), 1);
    ::setenv("HOME", (d / "home").c_str(), 1);
}

int run(const std::string& command) { return std::system(command.c_str()); }

// Recording streams the server has open on `source`, from any client.
int recordingStreams(const std::string& source) {
    const std::string command = "pactl list short source-outputs | awk -v s=\"$(pactl list short sources | awk '$2 == \"" +
                                source + "\" { print $1 }')\" '$2 == s'";
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(out)) != EOF;) lines += c == '\n';
    ::pclose(out);
    return lines;
}

// Polls for state that nothing signals (another process's view, a recorder without callbacks).
bool eventually(const std::function<bool()>& done, double limit = 5.0) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// RMS in dBFS of consecutive windows.
std::vector<double> windowLevels(const std::vector<std::int16_t>& s, std::size_t window) {
    std::vector<double> out;
    for (std::size_t at = 0; at + window <= s.size(); at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i) sum += (s[i] / 32768.0) * (s[i] / 32768.0);
        out.push_back(20 * std::log10(std::max(std::sqrt(sum / static_cast<double>(window)), 1e-8)));
    }
    return out;
}

int loudWindows(const std::vector<double>& levels) {
    return static_cast<int>(std::count_if(levels.begin(), levels.end(), [](double l) { return l > -40; }));
}

// Writes exact samples into the pipe source.
void feedPipe(const std::vector<std::int16_t>& samples) {
    const int fd = ::open((serverDir() / "run" / "mic.fifo").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string bytes = [&] {
        std::string b;
        WavFile::appendSampleBytes(b, samples);
        return b;
    }();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (errno != EAGAIN) break;
    }
    ::close(fd);
    ASSERT_EQ(done, bytes.size());
}

std::vector<std::int16_t> tone(std::size_t n, double hz) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000)));
    }
    return s;
}

class PulseAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTestServer();
        ASSERT_TRUE(fs::exists(serverDir() / "run" / "native")) << "run through ctest (the audio server fixture)";
        ASSERT_EQ(run("pactl set-default-source vmic"), 0);
        dir = fs::temp_directory_path() / ("murmurly-pulse-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        mic->setLog([this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
            changed.notify_all();
        });
    }
    void TearDown() override {
        mic->closeNow();
        run("pactl set-default-source vmic");
        fs::remove_all(dir);
    }

    std::unique_ptr<StreamingPCMRecorder> record(const fs::path& file) {
        auto r = StreamingPCMRecorder::create(
            mic, file,
            [this](std::string_view b) {
                std::lock_guard lock(mutex);
                streamedBytes += b.size();
                streamed.append(b);
                changed.notify_all();
            },
            [this] {
                std::lock_guard lock(mutex);
                firstAudioAt = Clock::now();
            },
            nullptr);
        EXPECT_TRUE(r.ok());
        return std::move(r).value();
    }

    // Waits (at most `limit` seconds) until `done` holds; true when it did.
    bool waitFor(const std::function<bool()>& done, double limit = 5.0) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(limit), done);
    }
    // Waits until the control queue has run everything posted before.
    void drainControl() {
        bool done = false;
        mic->controlQueue().post([&] {
            std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
        });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }
    bool logged(const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }
    std::size_t streamedFrames() {
        std::lock_guard lock(mutex);
        return streamedBytes / 2;
    }

    ThreadExecutor executor;
    platform::PulseAudioSystem pulse;
    std::shared_ptr<MicrophoneInput> mic = MicrophoneInput::create(executor, pulse);
    fs::path dir;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::size_t streamedBytes = 0;
    std::string streamed;  // everything onPCM handed over
    std::optional<Clock::time_point> firstAudioAt;
};

TEST_F(PulseAudioTest, SpeechComesThroughAsOneContinuousClip) {
    const fs::path speech = dir / "speech.wav";
    ASSERT_EQ(run("espeak-ng -s 150 -w " + speech.string() +
                  " 'Push to talk dictation records the default microphone into one clip.'"),
              0);
    const auto source = WavFile::readPcm16Mono(readAll(speech));
    ASSERT_TRUE(source);

    auto rec = record(dir / "clip.wav");
    ASSERT_TRUE(waitFor([&] { return firstAudioAt.has_value(); }));
    ASSERT_EQ(run("paplay --device=vmic_sink " + speech.string()), 0);
    // Let the last of the speech reach the recorder, then stop.
    const auto target = Clock::now() + std::chrono::milliseconds(300);
    waitFor([&] { return Clock::now() >= target; }, 0.3);
    // Wall time is taken before stop(): on a loaded machine stop() itself may take a while.
    const double wall = std::chrono::duration<double>(Clock::now() - *firstAudioAt).count();
    rec->stop();
    const double recorded = rec->currentTime();

    const std::string wav = readAll(dir / "clip.wav");
    auto header = SonioxWAVHeader::parse(wav);
    ASSERT_TRUE(header.ok() && header->has_value());
    const auto clip = WavFile::readPcm16Mono(wav);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->sampleRate, 16000u);
    EXPECT_EQ(static_cast<double>(clip->samples.size()) / 16000.0, recorded);
    // Continuous: as long as the wall-clock time it covered, give or take the buffering at either
    // end (wider than a chunk: CI runs this right after a build, with the server's thread starved).
    EXPECT_NEAR(recorded, wall, 0.25);

    // The speech is in it: about as many loud 100 ms windows as in the file played, and loud.
    const auto clipLevels = windowLevels(clip->samples, 1600);
    const auto sourceLevels = windowLevels(source->samples, source->sampleRate / 10);
    EXPECT_NEAR(loudWindows(clipLevels), loudWindows(sourceLevels), 3);
    EXPECT_GT(*std::max_element(clipLevels.begin(), clipLevels.end()), -30.0);
}

TEST_F(PulseAudioTest, SwitchingTheDefaultSourceKeepsOneFile) {
    auto rec = record(dir / "clip.wav");
    ASSERT_TRUE(waitFor([&] { return streamedBytes >= 2 * 8000; }));
    ASSERT_EQ(run("pactl set-default-source pipemic"), 0);
    ASSERT_TRUE(waitFor([&] { return logged("Microphone: reopened after a device change (16000 Hz, 1 ch)"); }))
        << "no reopen after the switch";
    const std::size_t before = streamedFrames();
    const auto written = tone(16000, 523.25);
    feedPipe(written);
    ASSERT_TRUE(waitFor([&] { return streamedBytes / 2 >= before + written.size(); }));
    rec->stop();

    const auto clip = WavFile::readPcm16Mono(readAll(dir / "clip.wav"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->samples.size(), streamedFrames());
    // The pipe's samples are in the same file, bit for bit, right after the first source's part.
    auto at = std::search(clip->samples.begin(), clip->samples.end(), written.begin(), written.end());
    ASSERT_NE(at, clip->samples.end());
    EXPECT_GE(static_cast<std::size_t>(at - clip->samples.begin()), 8000u);
}

// A burst of default switches (a headset connecting switches the default more than once in a
// row): whatever the timing of the reopens, the recording ends up on the last default.
TEST_F(PulseAudioTest, ABurstOfDefaultSwitchesEndsOnTheLastDefault) {
    auto rec = record(dir / "clip.wav");
    ASSERT_TRUE(waitFor([&] { return streamedBytes >= 2 * 1600; }));
    std::string switches;
    for (int i = 0; i < 8; ++i) switches += "pactl set-default-source pipemic && pactl set-default-source vmic && ";
    ASSERT_EQ(run(switches + "pactl set-default-source pipemic"), 0);
    // Feed the pipe until its exact samples show up in the stream (they are lost while the
    // recording is elsewhere); a recording stuck on the old default never sees them.
    const auto written = tone(1600, 523.25);
    std::string bytes;
    WavFile::appendSampleBytes(bytes, written);
    bool found = false;
    for (int attempt = 0; attempt < 10 && !found; ++attempt) {
        feedPipe(written);
        found = waitFor([&] { return streamed.find(bytes) != std::string::npos; }, 0.5);
    }
    rec->stop();
    std::lock_guard lock(mutex);
    std::string log;
    for (const auto& l : lines) log += l + "\n";
    EXPECT_TRUE(found) << "the recording did not follow the last default switch:\n" << log;
}

TEST_F(PulseAudioTest, AStalledSourceIsDetectedAndRestarted) {
    ASSERT_EQ(run("pactl set-default-source pipemic"), 0);
    auto rec = record(dir / "clip.wav");
    ASSERT_TRUE(waitFor([&] { return logged("Microphone: restarted in"); }));
    {
        std::lock_guard lock(mutex);
        // Just over 1.0 s of silence, as the watchdog saw it in real time.
        EXPECT_TRUE(logged("Microphone: no audio for 1.")) << lines.front();
        EXPECT_TRUE(logged("s; restarting the input"));
    }
    // The restarted input records what arrives next.
    const auto written = tone(3200, 440);
    feedPipe(written);
    ASSERT_TRUE(waitFor([&] { return streamedBytes / 2 >= written.size(); }));
    rec->stop();
    const auto clip = WavFile::readPcm16Mono(readAll(dir / "clip.wav"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->samples, written);
}

TEST_F(PulseAudioTest, AKeptWarmBluetoothSourceRecordsAtOnce) {
    EXPECT_EQ(pulse.defaultInputIsBluetooth(), false);
    ASSERT_EQ(run("pactl set-default-source btmic"), 0);
    EXPECT_EQ(pulse.defaultInputIsBluetooth(), true);

    auto first = record(dir / "one.wav");
    ASSERT_TRUE(waitFor([&] { return firstAudioAt.has_value(); }));
    first->stop();
    drainControl();
    EXPECT_TRUE(mic->isOpen());  // kept warm for the next dictation

    const std::size_t before = streamedFrames();
    auto second = record(dir / "two.wav");
    ASSERT_TRUE(waitFor([&] { return logged("Microphone: already open, recording at once"); }));
    EXPECT_TRUE(waitFor([&] { return streamedBytes / 2 > before; }));
    second->stop();
}

// After a dictation on a Bluetooth source, the server itself shows what is left open: nothing after a
// clip recording (the headset may leave call mode at once), the warm input after a streaming one.
TEST_F(PulseAudioTest, OnlyTheStreamingPathKeepsABluetoothSourceOpen) {
    ASSERT_EQ(run("pactl set-default-source btmic"), 0);
    ASSERT_EQ(pulse.defaultInputIsBluetooth(), true);

    auto clip = ClipRecorder::start(mic, dir / "clip.wav", nullptr);
    ASSERT_TRUE(clip.ok());
    auto& recorder = *clip.value();
    ASSERT_TRUE(eventually([&] { return recorder.currentTime() > 0.1; }));
    EXPECT_EQ(recordingStreams("btmic"), 1);
    recorder.stop();
    drainControl();
    EXPECT_FALSE(mic->isOpen());
    EXPECT_TRUE(eventually([] { return recordingStreams("btmic") == 0; }))
        << recordingStreams("btmic") << " streams left open";

    auto streaming = record(dir / "stream.wav");
    ASSERT_TRUE(waitFor([&] { return firstAudioAt.has_value(); }));
    streaming->stop();
    drainControl();
    EXPECT_TRUE(mic->isOpen());
    EXPECT_EQ(recordingStreams("btmic"), 1);
}

// A source that takes no more recording streams (PulseAudio allows 256 each) is a microphone that
// is there but cannot be started: the clip recorder's failure arrives once, on the main queue.
TEST_F(PulseAudioTest, AMicrophoneThatCannotStartFailsTheClipRecorder) {
    ASSERT_EQ(run("pactl set-default-source pipemic"), 0);  // silent: the extra streams cost nothing
    std::vector<std::unique_ptr<platform::AudioEngine>> others;
    bool busy = false;
    while (!busy && others.size() < 1024) {
        auto engine = pulse.makeEngine();
        ASSERT_TRUE(engine->inputFormat().usable());
        busy = engine->start().has_value();
        others.push_back(std::move(engine));
    }
    ASSERT_TRUE(busy) << "the source took " << others.size() << " streams";

    RunLoop& main = executor.runLoop();
    std::vector<std::string> failures;
    bool onMain = true;
    auto clip = ClipRecorder::start(mic, dir / "clip.wav", [&](const Error& e) {
        failures.push_back(e.message);
        onMain = onMain && main.isCurrent();
        main.quit();
    });
    ASSERT_TRUE(clip.ok());
    main.postDelayed(seconds(5), [&] { main.quit(); });
    main.run();
    EXPECT_EQ(failures, std::vector<std::string>{ClipRecorder::kStartFailure});
    EXPECT_TRUE(onMain);
    // Past the retry: no second report, and the microphone is closed.
    main.postDelayed(seconds(1), [&] { main.quit(); });
    main.run();
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_FALSE(mic->isOpen());
    clip.value()->stop();
}

TEST_F(PulseAudioTest, AServerRestartMidRecordingIsRepaired) {
    auto rec = record(dir / "clip.wav");
    ASSERT_TRUE(waitFor([&] { return streamedBytes >= 2 * 8000; }));
    const std::string script = std::string(MURMURLY_SOURCE_DIR) + "/scripts/test-audio-server.sh";
    ASSERT_EQ(run(script + " stop && " + script + " start >/dev/null"), 0);
    ASSERT_TRUE(waitFor([&] { return logged("Microphone: reopened after a device change (48000 Hz, 2 ch)"); }));
    const std::size_t after = streamedFrames();
    EXPECT_TRUE(waitFor([&] { return streamedBytes / 2 >= after + 8000; }));
    rec->stop();
    const auto clip = WavFile::readPcm16Mono(readAll(dir / "clip.wav"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->samples.size(), streamedFrames());
}

TEST(PulseAudioRefusal, NoServerMeansTheFormatCannotBeOpened) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/murmurly/native", 1);
    {
        ThreadExecutor executor;
        platform::PulseAudioSystem pulse;
        auto mic = MicrophoneInput::create(executor, pulse);
        std::vector<std::string> failures;
        mic->attach([](const platform::AudioBuffer&) {}, [&](const Error& e) { failures.push_back(e.message); });
        mic->closeNow();  // the control queue has run the attach by now
        executor.runLoop().runUntilIdle();
        EXPECT_EQ(failures, std::vector<std::string>{"Could not open the microphone audio format"});
        EXPECT_EQ(mic->permission(), MicrophoneInput::Permission::denied);
        EXPECT_EQ(pulse.defaultInputIsBluetooth(), std::nullopt);

        // The clip recorder reports it as the microphone that could not start.
        failures.clear();
        auto clip = ClipRecorder::start(mic, std::filesystem::temp_directory_path() / "murmurly-no-server.wav",
                                        [&](const Error& e) { failures.push_back(e.message); });
        ASSERT_TRUE(clip.ok());
        mic->closeNow();
        executor.runLoop().runUntilIdle();
        EXPECT_EQ(failures, std::vector<std::string>{ClipRecorder::kStartFailure});
        clip.value()->stop();
        std::filesystem::remove(std::filesystem::temp_directory_path() / "murmurly-no-server.wav");
    }
    useTestServer();
}

}  // namespace
}  // namespace murmurly
