// KDE Plasma on headless KWin (scripts/test-kwin.sh start and scripts/test-audio-server.sh start;
// the session's variables are read from its folder): the app's dictation key through the desktop
// portal's global shortcut, pressed on a fake-input keyboard (press to recording start, release to
// recording stop); and the screenshot for Polish: the active 1280×800 window's picture through
// KWin's screenshot service, scaled to at most 1600 px and encoded as JPEG q70.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <stdlib.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <sstream>

#include "KeyToRecording.h"
#include "delivery/DesktopHarness.h"  // in tests/
#include "platform/linux/wayland/FakeInputPoster.h"
#include "platform/linux/wayland/KWinWindowCapture.h"
#include "platform/linux/wayland/PlasmaWorkspace.h"
#include "platform/linux/wayland/WaylandClient.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;

struct Session {
    test::TempDir runtime;
    std::unique_ptr<platform::WaylandClient> client;
    std::unique_ptr<platform::FakeInputPoster> keyboard;
    std::unique_ptr<platform::PlasmaWorkspace> workspace;
    Session() {
        std::istringstream in(bench::readText(fs::path(MURMURLY_TEST_KWIN_DIR) / "env"));
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
        }
        ::setenv("XDG_SESSION_TYPE", "wayland", 1);
        ::unsetenv("DISPLAY");
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "kde_bench";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        ::setenv("GDK_BACKEND", "wayland", 1);
        client = std::make_unique<platform::WaylandClient>(nullptr);
        keyboard = std::make_unique<platform::FakeInputPoster>(*client, nullptr);
        keyboard->canCreateEvents();
        workspace = std::make_unique<platform::PlasmaWorkspace>(*client);
    }
    static Session& shared() {
        static Session* s = new Session;
        return *s;
    }
};

void BM_KdePortalKeyToRecording(benchmark::State& state) {
    Session& session = Session::shared();
    bench::measureKeyToRecording(state, "Hotkey: following the desktop portal",
                                 [&](bool down) { session.keyboard->postKeysym(XKB_KEY_Pause, down); });
}

// A Qt test window, active: the whole capture as the app takes it (KWin's screenshot over a pipe,
// scaling, JPEG).
void BM_KWinWindowCaptureScaleJpeg(benchmark::State& state) {
    Session& session = Session::shared();
    test::TestApp app("qt");
    app.focus("multi");
    test::runUntil([&] {
        const auto front = session.workspace->frontmostApplication();
        return front && front->pid == app.pid;
    });
    platform::KWinWindowCapture capture(*session.workspace);
    const auto target = capture.activeWindow();
    if (!target || capture.unavailableReason()) {
        state.SkipWithError("no window to capture, or no screenshot service");
        return;
    }
    double bytes = 0, side = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto image = capture.capture(*target, 1600, 70);
        if (!image) {
            state.SkipWithError(image.message().c_str());
            break;
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        bytes = static_cast<double>(image->jpeg.size());
        side = std::max(image->width, image->height);
    }
    state.counters["jpegKB"] = bytes / 1024;
    state.counters["longerSide"] = side;
}

BENCHMARK(BM_KdePortalKeyToRecording)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KWinWindowCaptureScaleJpeg)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurly
