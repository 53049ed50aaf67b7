// GNOME on headless mutter (scripts/test-gnome.sh start and scripts/test-audio-server.sh start;
// the session's variables are read from its folder): `murmurly toggle`, as a custom shortcut runs
// it, to recording start (the command's own start included) and, run again, to recording stop;
// and typing 200 ASCII characters into a Wayland-native Qt field through mutter's remote
// desktop, timed from the first key to the field holding the text ("intact" 1 when it held
// exactly that). On headless gnome-shell (MURMURLY_TEST_GNOME_SHELL=1 scripts/test-gnome.sh start,
// its folder given as MURMURLY_BENCH_GNOME_DIR): the screenshot for Polish through the desktop
// portal, the 1280×800 screen read from the portal's file, the file removed, scaled and encoded as
// JPEG q70.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <stdlib.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <sstream>
#include <thread>

#include "KeyToRecording.h"
#include "delivery/DesktopHarness.h"  // in tests/
#include "platform/linux/wayland/AtspiWorkspace.h"
#include "platform/linux/wayland/MutterRemoteDesktop.h"
#include "platform/linux/wayland/PortalScreenshotCapture.h"
#include "platform/linux/wayland/RemoteDesktopKeystrokePoster.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

namespace fs = std::filesystem;

struct Session {
    test::TempDir runtime;
    std::unique_ptr<platform::MutterRemoteDesktop> remote;
    std::unique_ptr<platform::RemoteDesktopKeystrokePoster> keyboard;
    Session() {
        const char* dir = std::getenv("MURMURLY_BENCH_GNOME_DIR");
        std::istringstream in(bench::readText(fs::path(dir ? dir : MURMURLY_TEST_GNOME_DIR) / "env"));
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
        static char name[] = "gnome_bench";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        ::setenv("GDK_BACKEND", "wayland", 1);
        // The seat's keyboard, which focus needs, and the keys of the typing case.
        remote = std::make_unique<platform::MutterRemoteDesktop>(nullptr);
        remote->ensureSession();
        keyboard = std::make_unique<platform::RemoteDesktopKeystrokePoster>(
            *remote, platform::RemoteDesktopKeystrokePoster::layoutKeysyms(), nullptr);
    }
    static Session& shared() {
        static Session* s = new Session;
        return *s;
    }
};

void BM_GnomeTypeAscii200_RemoteDesktop(benchmark::State& state) {
    Session& session = Session::shared();
    std::string text;
    while (text.size() < 200) text += "the quick brown fox jumps over the lazy dog, 0123456789! ";
    text.resize(200);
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
            session.keyboard->post(down);
            session.keyboard->post(up);
        }
        const bool typed = test::runUntil([&] { return app.value("multi") == text; }, 30000);
        state.SetIterationTime(static_cast<double>(timer.elapsed()) / 1000.0);
        intact = intact && typed;
    }
    state.counters["intact"] = intact ? 1 : 0;
    state.counters["chars"] = static_cast<double>(text.size());
}

// The first run of the command starts the recording, the second stops it.
void BM_GnomeToggleToRecording(benchmark::State& state) {
    Session::shared();
    bench::measureKeyToRecording(state, "Desktop: ", [](bool) {
        QProcess toggle;
        toggle.start(MURMURLY_BINARY, {"toggle"});
        toggle.waitForFinished(5000);
    });
}

// A Qt test window in front: the whole capture as the app takes it, on a thread of its own while
// the main thread takes the portal's answer.
void BM_GnomePortalScreenshotScaleJpeg(benchmark::State& state) {
    Session& session = Session::shared();
    // gnome-shell starts in the overview, which Escape leaves (a Shift first: the first key of a
    // remote desktop session is lost).
    for (const std::uint32_t key : {XKB_KEY_Shift_L, XKB_KEY_Escape}) {
        session.remote->notifyKeysym(key, true);
        session.remote->notifyKeysym(key, false);
    }
    test::TestApp app("qt");
    app.focus("multi");
    platform::AtspiWorkspace workspace;
    test::runUntil([&] {
        auto front = workspace.frontmostApplication();
        return front && front->pid == app.pid;
    });
    platform::PortalScreenshotCapture capture(workspace, [](const std::string&) {});
    const auto target = capture.activeWindow();
    if (!target || capture.unavailableReason()) {
        state.SkipWithError("no window in front, or no desktop portal (run on gnome-shell)");
        return;
    }
    double bytes = 0, side = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::optional<Result<platform::WindowImage>> image;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            image.emplace(capture.capture(*target, 1600, 70));
            done = true;
        });
        test::runUntil([&] { return done.load(); }, 10000);
        worker.join();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (!image || !*image) {
            state.SkipWithError(image ? image->message().c_str() : "no answer");
            break;
        }
        bytes = static_cast<double>((*image)->jpeg.size());
        side = std::max((*image)->width, (*image)->height);
    }
    state.counters["jpegKB"] = bytes / 1024;
    state.counters["longerSide"] = side;
}

BENCHMARK(BM_GnomeTypeAscii200_RemoteDesktop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnomeToggleToRecording)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnomePortalScreenshotScaleJpeg)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurly
