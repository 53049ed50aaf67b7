// GNOME on headless mutter (scripts/test-gnome.sh start and scripts/test-audio-server.sh start;
// the session's variables are read from its folder): `murmurly toggle`, as a custom shortcut runs
// it, to recording start (the command's own start included) and, run again, to recording stop;
// and typing 200 ASCII characters into a Wayland-native Qt field through mutter's remote
// desktop, timed from the first key to the field holding the text ("intact" 1 when it held
// exactly that).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <stdlib.h>

#include <sstream>

#include "KeyToRecording.h"
#include "delivery/DesktopHarness.h"  // in tests/
#include "platform/linux/wayland/AtspiWorkspace.h"
#include "platform/linux/wayland/MutterRemoteDesktop.h"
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
        std::istringstream in(bench::readText(fs::path(MURMURLY_TEST_GNOME_DIR) / "env"));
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

BENCHMARK(BM_GnomeTypeAscii200_RemoteDesktop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnomeToggleToRecording)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurly
