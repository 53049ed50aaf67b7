// Audio capture and enhancement costs.
//   enhance_60s            AudioEnhance::enhance on a 60 s 16 kHz clip
//   convert_and_write_60s  conversion (48 kHz stereo float -> 16 kHz mono s16, soxr) and WAV
//                          writing of 60 s of audio in 1024-frame taps, no server involved
// With the private server of scripts/test-audio-server.sh running (source its `env` output):
//   live_capture_cpu       process CPU seconds per minute of audio for capture + conversion +
//                          WAV writing from the virtual microphone (10 s of real time)
//   attach_to_first_buffer median of 20 attaches, cold and kept warm (Bluetooth source)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <random>

#include "audio/AudioEnhance.h"
#include "audio/StreamingPCMRecorder.h"
#include "audio/WavFile.h"
#include "base/FakeExecutor.h"
#include "base/ThreadQueue.h"
#include "platform/fake/FakeAudio.h"
#include "platform/linux/PulseAudioInput.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Speech-like: a few harmonics with a syllable-rate envelope, rumble and a little noise.
std::string speechLikeClip(double secondsLong) {
    const std::size_t n = static_cast<std::size_t>(secondsLong * 16000);
    std::vector<std::int16_t> s(n);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.003);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 16000;
        const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t);
        double v = 0;
        for (int h = 1; h <= 5; ++h) v += std::sin(2 * std::numbers::pi * 140 * h * t) / h;
        v = 0.03 * envelope * v + 0.02 * std::sin(2 * std::numbers::pi * 40 * t) + noise(rng);
        s[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    }
    return WavFile::write(s, 16000);
}

void enhance_60s(benchmark::State& state) {
    const std::string clip = speechLikeClip(60);
    if (const char* out = std::getenv("MURMURLY_BENCH_CLIP")) {
        // For the side-by-side run with sox on the same file.
        FILE* f = std::fopen(out, "wb");
        if (f) {
            std::fwrite(clip.data(), 1, clip.size(), f);
            std::fclose(f);
        }
    }
    for (auto _ : state) {
        auto outcome = AudioEnhance::enhance(clip);
        benchmark::DoNotOptimize(outcome.data.data());
    }
    state.SetLabel(AudioEnhance::enhance(clip).note);
}
BENCHMARK(enhance_60s)->Unit(benchmark::kMillisecond);

void convert_and_write_60s(benchmark::State& state) {
    const platform::AudioFormat format{48000, 2, platform::SampleType::Float32};
    const std::size_t taps = 60 * 48000 / 1024;
    const auto bytes = platform::encodeTone(format, 1024 * taps, 0, 440, 0.25);
    const fs::path file = fs::temp_directory_path() / "murmurly-bench-clip.wav";
    FakeExecutor executor;
    platform::FakeAudioSystem audio;
    auto mic = MicrophoneInput::create(executor, audio);
    std::size_t streamed = 0;
    for (auto _ : state) {
        auto rec = StreamingPCMRecorder::create(mic, file, [&](std::string_view b) { streamed += b.size(); }, nullptr,
                                                nullptr);
        for (std::size_t i = 0; i < taps; ++i) {
            rec.value()->consume({format, bytes.data() + i * 1024 * format.bytesPerFrame(), 1024});
        }
        rec.value()->stop();
        executor.runUntilIdle();
    }
    benchmark::DoNotOptimize(streamed);
    fs::remove(file);
}
BENCHMARK(convert_and_write_60s)->Unit(benchmark::kMillisecond);

bool serverReachable() {
    const char* server = std::getenv("PULSE_SERVER");
    return server && std::system("pactl info >/dev/null 2>&1") == 0;
}

void live_capture_cpu(benchmark::State& state) {
    if (!serverReachable()) {
        state.SkipWithError("no PulseAudio test server (scripts/test-audio-server.sh start; eval its env)");
        return;
    }
    std::system("pactl set-default-source vmic");
    ThreadExecutor executor;
    platform::PulseAudioSystem pulse;
    auto mic = MicrophoneInput::create(executor, pulse);
    const fs::path file = fs::temp_directory_path() / "murmurly-bench-live.wav";
    double perMinute = 0;
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable cv;
        bool stopNow = false;
        const double cpu0 = processCpuSeconds();
        auto rec = StreamingPCMRecorder::create(mic, file, nullptr, nullptr, nullptr);
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return stopNow; });
        const double audioSeconds = rec.value()->currentTime();
        rec.value()->stop();
        mic->closeNow();
        perMinute = (processCpuSeconds() - cpu0) / audioSeconds * 60;
    }
    state.counters["cpu_s_per_audio_min"] = perMinute;
    fs::remove(file);
}
BENCHMARK(live_capture_cpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

double medianFirstBuffer(MicrophoneInput& mic, bool keepOpen, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        std::mutex m;
        std::condition_variable cv;
        bool heard = false;
        const auto t0 = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point t1;
        const int token = mic.attach(
            [&](const platform::AudioBuffer&) {
                std::lock_guard lock(m);
                if (!heard) t1 = std::chrono::steady_clock::now();
                heard = true;
                cv.notify_all();
            },
            nullptr);
        {
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(5), [&] { return heard; });
        }
        mic.detach(token);
        if (!keepOpen) mic.closeNow();
        if (heard) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    if (ms.empty()) return -1;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void attach_to_first_buffer(benchmark::State& state) {
    if (!serverReachable()) {
        state.SkipWithError("no PulseAudio test server (scripts/test-audio-server.sh start; eval its env)");
        return;
    }
    ThreadExecutor executor;
    platform::PulseAudioSystem pulse;
    auto mic = MicrophoneInput::create(executor, pulse);
    double cold = 0, warm = 0;
    for (auto _ : state) {
        std::system("pactl set-default-source vmic");
        cold = medianFirstBuffer(*mic, false, 20);
        std::system("pactl set-default-source btmic");
        medianFirstBuffer(*mic, true, 1);  // opens it and leaves it warm
        warm = medianFirstBuffer(*mic, true, 20);
        mic->closeNow();
        std::system("pactl set-default-source vmic");
    }
    state.counters["cold_median_ms"] = cold;
    state.counters["warm_median_ms"] = warm;
}
BENCHMARK(attach_to_first_buffer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace murmurly
