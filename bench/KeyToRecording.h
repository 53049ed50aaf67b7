#pragma once
// The dictation key's latency in the real app, whatever delivers the key (a sway binding, the
// desktop portal's global shortcut): press to recording start (the clip file appears in the app's
// folder), release to recording stop (its log line). Needs the audio server's fixture.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "delivery/DesktopHarness.h"  // in tests/
#include "test_support/TempDir.h"

namespace murmurly::bench {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts the app, waits for `readyLine` in its log, then holds the key for each iteration.
inline void measureKeyToRecording(benchmark::State& state, const std::string& readyLine,
                                  const std::function<void(bool down)>& press) {
    test::TempDir home, runtime;
    std::ofstream(home.path() / ".env") << "MODEL=openai/gpt-transcribe\nOPENROUTER_API_KEY=sk-bench\n"
                                           "OPENROUTER_BASE_URL=http://127.0.0.1:9\nPOLISH=0\nSOUNDS=0\nUPDATES=0\n";
    std::ofstream(home.path() / "defaults.json") << R"({"AIConsentV1": true})" << "\n";
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
    env.insert("HUSHNOTE_HOME", QString::fromStdString(home.path().string()));
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    app.setProcessEnvironment(env);
    app.start(MURMURLY_BINARY, {"--background"});
    const fs::path log = home.path() / "hushnote.log";
    test::runUntil([&] { return readText(log).find(readyLine) != std::string::npos; }, 15000);
    auto recording = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(runtime.path(), ec)) {
            if (e.path().filename().string().starts_with("hushnote-")) return true;
        }
        return false;
    };
    auto stops = [&] {
        const std::string text = readText(log);
        std::size_t n = 0;
        for (auto at = text.find("Recording stopped"); at != std::string::npos; at = text.find("Recording stopped", at + 1)) ++n;
        return n;
    };
    // Nothing else wakes this process's loop while it watches files: a fast tick does.
    QTimer tick;
    tick.start(1);
    std::vector<double> starts, ends;
    for (auto _ : state) {
        QElapsedTimer t;
        const std::size_t stopped = stops();
        t.start();
        press(true);
        test::runUntil(recording, 5000);
        starts.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        test::runUntil([&] { return t.elapsed() > 900; }, 2000);  // a hold, not a tap
        t.restart();
        press(false);
        test::runUntil([&] { return stops() > stopped; }, 5000);
        ends.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        state.SetIterationTime(starts.back() / 1000.0);
        // The failed transcription keeps the clip: clear it for the next start.
        test::runUntil([&] { return t.elapsed() > 500; }, 1000);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(runtime.path(), ec)) {
            if (e.path().filename().string().starts_with("hushnote-")) fs::remove(e.path(), ec);
        }
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 0 : s / static_cast<double>(v.size());
    };
    state.counters["pressToStartMs"] = mean(starts);
    state.counters["releaseToStopMs"] = mean(ends);
    app.terminate();
    app.waitForFinished(5000);
}

}  // namespace murmurly::bench
