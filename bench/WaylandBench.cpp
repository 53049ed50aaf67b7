// Wayland on headless sway (scripts/test-sway.sh start and scripts/test-audio-server.sh start; the
// sway session's variables are read from its folder): typing 500 ASCII and 200 CJK characters
// into a Wayland-native Qt field through the virtual keyboard, side by side with `wtype` on the
// same text, timed from the first key to the field holding the text ("intact" 1 when it held
// exactly that); and the app's dictation key: sway binding press to recording start, release to
// recording stop; and the screenshot for Polish: the focused window's picture through sway's tree
// and screencopy, scaled to at most 1600 px and encoded as JPEG q70, on a 1280×800 and a 2560×1600
// output. On headless mutter (scripts/test-gnome.sh start; run the GNOME cases alone with
// --benchmark_filter=Gnome): `murmurly toggle` to recording start, and typing 200 ASCII characters
// through mutter's remote desktop.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <stdlib.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/Unicode.h"
#include "delivery/DesktopHarness.h"  // in tests/
#include "platform/linux/wayland/AtspiWorkspace.h"
#include "platform/linux/wayland/MutterRemoteDesktop.h"
#include "platform/linux/wayland/RemoteDesktopKeystrokePoster.h"
#include "platform/linux/wayland/ScreencopyCapture.h"
#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/SwayWindowCapture.h"
#include "platform/linux/wayland/SwayWorkspace.h"
#include "platform/linux/wayland/VirtualKeyboardPoster.h"
#include "platform/linux/wayland/WaylandClient.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string asciiText() {
    std::string s;
    const std::string words = "the quick brown fox jumps over the lazy dog, 0123456789! ";
    while (s.size() < 500) s += words;
    return s.substr(0, 500);
}

std::string cjkText() {
    // 200 ideographs, about 150 of them distinct: far more than there are spare keycodes.
    std::u32string s;
    for (int i = 0; i < 200; ++i) s.push_back(static_cast<char32_t>(0x4E00 + (i * 37) % 150 * 13));
    return unicode::fromScalars(s);
}

struct Session {
    test::TempDir runtime;
    std::unique_ptr<platform::WaylandClient> client;
    std::unique_ptr<platform::VirtualKeyboardPoster> keyboard;
    Session() {
        std::istringstream in(readText(fs::path(MURMURLY_TEST_SWAY_DIR) / "env"));
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
        }
        ::unsetenv("DISPLAY");
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "wayland_bench";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        ::setenv("GDK_BACKEND", "wayland", 1);
        client = std::make_unique<platform::WaylandClient>(nullptr);
        keyboard = std::make_unique<platform::VirtualKeyboardPoster>(*client, nullptr);
        keyboard->canCreateEvents();
    }
    static Session& shared() {
        static Session* s = new Session;
        return *s;
    }
};

struct Field {
    std::unique_ptr<test::TestApp> app;
    explicit Field(const std::string& toolkit) {
        app = std::make_unique<test::TestApp>(toolkit);
        app->focus("multi");
        platform::SwayWorkspace workspace(std::getenv("SWAYSOCK"));
        test::runUntil([&] {
            auto front = workspace.frontmostApplication();
            return front && front->pid == app->pid;
        });
    }
    // Runs `type`, then waits until the field holds `text` (or stops changing for a second).
    void measure(benchmark::State& state, const std::string& text, const std::function<void()>& type) {
        bool intact = true;
        for (auto _ : state) {
            app->set("multi", "");
            QElapsedTimer timer;
            timer.start();
            type();
            std::string last;
            qint64 lastChange = timer.elapsed();
            test::runUntil([&] {
                const std::string now = app->value("multi").value_or("");
                if (now != last) {
                    last = now;
                    lastChange = timer.elapsed();
                }
                return last == text || timer.elapsed() - lastChange > 1000;
            }, 60000);
            state.SetIterationTime(static_cast<double>(last == text ? timer.elapsed() : lastChange) / 1000.0);
            intact = intact && last == text;
        }
        state.counters["intact"] = intact ? 1 : 0;
        state.counters["chars"] = static_cast<double>(unicode::characterCount(text));
    }
};

void typeOurs(benchmark::State& state, const std::string& text) {
    Session& session = Session::shared();
    Field field("qt");
    const std::u32string scalars = unicode::toScalars(text);
    field.measure(state, text, [&] {
        std::vector<platform::KeyEventPair> pairs;
        for (char32_t c : scalars) {
            platform::KeyboardEvent down;
            down.characters = unicode::fromScalar(c);
            platform::KeyboardEvent up = down;
            up.keyDown = false;
            pairs.push_back({down, up});
        }
        for (std::size_t at = 0; at < pairs.size();) {
            const std::vector<platform::KeyEventPair> rest(pairs.begin() + static_cast<long>(at), pairs.end());
            const std::size_t ready = session.keyboard->prepare(rest);
            if (ready == 0) return;
            for (std::size_t i = 0; i < ready; ++i) {
                session.keyboard->post(rest[i].down);
                session.keyboard->post(rest[i].up);
            }
            at += ready;
            // A new keymap must not reach the field before the keys of the previous one.
            if (at < pairs.size()) {
                const std::string expected = unicode::fromScalars(scalars.substr(0, at));
                test::runUntil([&] { return field.app->value("multi") == expected; }, 5000);
            }
        }
    });
    state.counters["spareKeys"] = static_cast<double>(session.keyboard->spareKeyCount());
}

void typeWtype(benchmark::State& state, const std::string& text) {
    Session::shared();
    Field field("qt");
    field.measure(state, text, [&] { QProcess::execute("wtype", {"--", QString::fromStdString(text)}); });
}

void BM_TypeAscii500_VirtualKeyboard(benchmark::State& s) { typeOurs(s, asciiText()); }
void BM_TypeAscii500_Wtype(benchmark::State& s) { typeWtype(s, asciiText()); }
void BM_TypeCJK200_VirtualKeyboard(benchmark::State& s) { typeOurs(s, cjkText()); }
void BM_TypeCJK200_Wtype(benchmark::State& s) { typeWtype(s, cjkText()); }

// The real app with its own settings, home and runtime folders (the clip files of its recordings
// appear in the runtime folder), pointed at a transcription service that does not answer.
struct BenchApp {
    test::TempDir home, runtime;
    QProcess process;
    fs::path log;
    BenchApp() : log(home.path() / "hushnote.log") {
        std::ofstream(home.path() / ".env") << "MODEL=openai/gpt-transcribe\nOPENROUTER_API_KEY=sk-bench\n"
                                               "OPENROUTER_BASE_URL=http://127.0.0.1:9\nPOLISH=0\nSOUNDS=0\nUPDATES=0\n";
        std::ofstream(home.path() / "defaults.json") << R"({"AIConsentV1": true})" << "\n";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
        env.insert("HUSHNOTE_HOME", QString::fromStdString(home.path().string()));
        env.insert("HOME", QString::fromStdString(home.path().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
        process.setProcessEnvironment(env);
        process.start(MURMURLY_BINARY, {"--background"});
    }
    ~BenchApp() {
        process.terminate();
        process.waitForFinished(5000);
    }
    bool recording() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(runtime.path(), ec)) {
            if (e.path().filename().string().starts_with("hushnote-")) return true;
        }
        return false;
    }
    // The failed transcription keeps the clip: cleared for the next start.
    void clearClips() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(runtime.path(), ec)) {
            if (e.path().filename().string().starts_with("hushnote-")) fs::remove(e.path(), ec);
        }
    }
};

// The real app: the bound key pressed on the virtual keyboard, the recording's clip file seen in
// its folder (start), the release and the "Recording stopped" log line (stop).
void BM_SwayKeyToRecording(benchmark::State& state) {
    Session& session = Session::shared();
    BenchApp app;
    const fs::path& log = app.log;
    test::runUntil([&] { return readText(log).find("Hotkey: following") != std::string::npos; }, 15000);
    auto recording = [&] { return app.recording(); };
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
        session.keyboard->postKeysym(XKB_KEY_Pause, true);
        test::runUntil(recording, 5000);
        starts.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        test::runUntil([&] { return t.elapsed() > 900; }, 2000);  // a hold, not a tap
        t.restart();
        session.keyboard->postKeysym(XKB_KEY_Pause, false);
        test::runUntil([&] { return stops() > stopped; }, 5000);
        ends.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        state.SetIterationTime(starts.back() / 1000.0);
        test::runUntil([&] { return t.elapsed() > 500; }, 1000);
        app.clearClips();
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 0 : s / static_cast<double>(v.size());
    };
    state.counters["pressToStartMs"] = mean(starts);
    state.counters["releaseToStopMs"] = mean(ends);
}

// The focused Qt window, filling an output of the given width (16:10): screencopy alone, and the
// whole capture as the app takes it (the window's place from sway's tree, screencopy, scaling,
// JPEG).
void swayCapture(benchmark::State& state, bool whole) {
    Session& session = Session::shared();
    const std::string socket = std::getenv("SWAYSOCK");
    const int width = static_cast<int>(state.range(0));
    const auto output = [&](int w) {
        platform::sway::request(socket, platform::sway::kRunCommand,
                      QByteArray::fromStdString("output HEADLESS-1 resolution " + std::to_string(w) + "x" +
                                                std::to_string(w * 10 / 16)));
    };
    output(width);
    Field field("qt");
    platform::SwayWorkspace workspace(socket);
    platform::SwayWindowCapture capture(workspace, socket, session.client->offersScreencopy());
    const auto target = capture.activeWindow();
    if (!target || capture.unavailableReason()) {
        state.SkipWithError("no window to capture, or no screencopy");
        output(1280);
        return;
    }
    platform::OutputRegion region;
    region.output = "HEADLESS-1";
    region.width = width;
    region.height = width * 10 / 16;
    double bytes = 0, side = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (whole) {
            auto image = capture.capture(*target, 1600, 70);
            if (!image) {
                state.SkipWithError(image.message().c_str());
                break;
            }
            bytes = static_cast<double>(image->jpeg.size());
            side = std::max(image->width, image->height);
        } else {
            auto image = platform::ScreencopyCapture::capture(region);
            if (!image) {
                state.SkipWithError(image.message().c_str());
                break;
            }
            side = std::max(image->width(), image->height());
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    if (whole) state.counters["jpegKB"] = bytes / 1024;
    state.counters["longerSide"] = side;
    output(1280);
}
void BM_SwayScreencopy(benchmark::State& s) { swayCapture(s, false); }
void BM_SwayWindowCaptureScaleJpeg(benchmark::State& s) { swayCapture(s, true); }

// GNOME: the session's variables replace sway's for the rest of the run (these cases come last).
struct GnomeSession {
    test::TempDir runtime;
    std::unique_ptr<platform::MutterRemoteDesktop> remote;
    std::unique_ptr<platform::RemoteDesktopKeystrokePoster> poster;
    GnomeSession() {
        std::istringstream in(readText(fs::path(MURMURLY_TEST_GNOME_DIR) / "env"));
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
        }
        ::unsetenv("DISPLAY");
        ::unsetenv("SWAYSOCK");
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "wayland_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        ::setenv("GDK_BACKEND", "wayland", 1);
        // The seat's keyboard, which focus needs, and the keys of the typing case.
        remote = std::make_unique<platform::MutterRemoteDesktop>(nullptr);
        remote->ensureSession();
        poster = std::make_unique<platform::RemoteDesktopKeystrokePoster>(
            *remote, platform::RemoteDesktopKeystrokePoster::layoutKeysyms(), nullptr);
    }
    static GnomeSession& shared() {
        static GnomeSession* s = new GnomeSession;
        return *s;
    }
};

void BM_GnomeTypeAscii200_RemoteDesktop(benchmark::State& state) {
    GnomeSession& session = GnomeSession::shared();
    const std::string text = asciiText().substr(0, 200);
    test::TestApp app("qt");
    app.focus("multi");
    platform::AtspiWorkspace workspace;
    test::runUntil([&] {
        auto front = workspace.frontmostApplication();
        return front && front->pid == app.pid;
    });
    bool intact = true;
    for (auto _ : state) {
        app.set("multi", "");
        QElapsedTimer timer;
        timer.start();
        for (char c : text) {
            platform::KeyboardEvent down;
            down.characters = std::string(1, c);
            platform::KeyboardEvent up = down;
            up.keyDown = false;
            session.poster->post(down);
            session.poster->post(up);
        }
        const bool typed = test::runUntil([&] { return app.value("multi") == text; }, 30000);
        state.SetIterationTime(static_cast<double>(timer.elapsed()) / 1000.0);
        intact = intact && typed;
    }
    state.counters["intact"] = intact ? 1 : 0;
    state.counters["chars"] = static_cast<double>(text.size());
}

// The real app on mutter: `murmurly toggle` (the command a custom shortcut runs, its own start
// included) to the recording's clip file in the app's folder.
void BM_GnomeToggleToRecording(benchmark::State& state) {
    GnomeSession::shared();
    BenchApp app;
    test::runUntil([&] { return readText(app.log).find("Desktop: ") != std::string::npos; }, 15000);
    auto toggle = [] {
        QProcess p;
        p.start(MURMURLY_BINARY, {"toggle"});
        p.waitForFinished(5000);
    };
    QTimer tick;
    tick.start(1);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(MURMURLY_BINARY, {"toggle"});
        test::runUntil([&] { return app.recording(); }, 5000);
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        p.waitForFinished(5000);
        test::runUntil([&] { return t.elapsed() > 900; }, 2000);
        toggle();
        test::runUntil([&] { return t.elapsed() > 1500; }, 1000);
        app.clearClips();
    }
}

BENCHMARK(BM_TypeAscii500_VirtualKeyboard)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAscii500_Wtype)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCJK200_VirtualKeyboard)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCJK200_Wtype)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwayKeyToRecording)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwayScreencopy)->Arg(1280)->Arg(2560)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwayWindowCaptureScaleJpeg)->Arg(1280)->Arg(2560)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnomeTypeAscii200_RemoteDesktop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnomeToggleToRecording)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurly
