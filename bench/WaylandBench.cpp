// Wayland on headless sway (scripts/test-sway.sh start and scripts/test-audio-server.sh start; the
// sway session's variables are read from its folder): typing 500 ASCII and 200 CJK characters
// into a Wayland-native Qt field through the virtual keyboard, side by side with `wtype` on the
// same text, timed from the first key to the field holding the text ("intact" 1 when it held
// exactly that); and the app's dictation key: sway binding press to recording start, release to
// recording stop; and the screenshot for Polish: the focused window's picture through sway's tree
// and screencopy, scaled to at most 1600 px and encoded as JPEG q70, on a 1280×800 and a 2560×1600
// output.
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

#include "KeyToRecording.h"
#include "base/Unicode.h"
#include "delivery/DesktopHarness.h"  // in tests/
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

using bench::readText;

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

// The real app: the bound key pressed on the virtual keyboard, the recording's clip file seen in
// its folder (start), the release and the "Recording stopped" log line (stop).
void BM_SwayKeyToRecording(benchmark::State& state) {
    Session& session = Session::shared();
    bench::measureKeyToRecording(state, "Hotkey: following",
                                 [&](bool down) { session.keyboard->postKeysym(XKB_KEY_Pause, down); });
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

BENCHMARK(BM_TypeAscii500_VirtualKeyboard)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAscii500_Wtype)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCJK200_VirtualKeyboard)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCJK200_Wtype)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwayKeyToRecording)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwayScreencopy)->Arg(1280)->Arg(2560)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwayWindowCaptureScaleJpeg)->Arg(1280)->Arg(2560)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurly
