// Live typing on the headless desktop (scripts/test-desktop.sh start; DISPLAY and
// DBUS_SESSION_BUS_ADDRESS pointing at it): a scripted dictation of 60 partial results, growing
// word by word with a revision of the last word every fifth partial, handed to the live session as
// the streaming client hands them over. Each partial is timed from its arrival at the session to
// its text read back from the field (AT-SPI for the Qt and GTK windows; for xterm, the line the
// program in the terminal received). Counters: median and 95th percentile in milliseconds, the
// key presses sent per partial and the minimum (only the changed tail: Backspaces over the
// characters that differ after the common prefix, then the new ones), and whether the session
// paused.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/Unicode.h"
#include "delivery/DesktopHarness.h"  // in tests/
#include "delivery/LiveDictation.h"
#include "delivery/TerminalLiveDictation.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

constexpr int kPartials = 60;

// The keystrokes that reach the X server, counted.
class CountingPoster : public platform::KeystrokePoster {
public:
    explicit CountingPoster(platform::KeystrokePoster& inner) : inner_(inner) {}
    bool canCreateEvents() override { return inner_.canCreateEvents(); }
    std::size_t prepare(const std::vector<platform::KeyEventPair>& events) override { return inner_.prepare(events); }
    bool post(const platform::KeyboardEvent& event) override {
        if (event.keyDown) ++presses;
        return inner_.post(event);
    }
    std::size_t presses = 0;

private:
    platform::KeystrokePoster& inner_;
};

// 60 partials: a word grows in two steps, and every fifth partial revises the last word.
std::vector<std::string> script(bool chinese) {
    const std::vector<std::string> latin = {"we",    "should", "ship",  "the",   "release", "on",    "friday",
                                            "after", "the",    "tests", "pass",  "and",     "the",   "notes",
                                            "are",   "ready",  "for",   "every", "team",    "today", "okay"};
    const std::vector<std::string> han = {"\xE6\x88\x91\xE4\xBB\xAC", "\xE5\xBA\x94\xE8\xAF\xA5",
                                          "\xE5\x9C\xA8",             "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x94",
                                          "\xE5\x8F\x91\xE5\xB8\x83", "\xE6\x96\xB0\xE7\x89\x88\xE6\x9C\xAC",
                                          "\xE6\xB5\x8B\xE8\xAF\x95", "\xE9\x80\x9A\xE8\xBF\x87",
                                          "\xE4\xBB\xA5\xE5\x90\x8E", "\xE5\x9B\xA2\xE9\x98\x9F",
                                          "\xE5\x87\x86\xE5\xA4\x87", "\xE5\xA5\xBD\xE4\xBA\x86"};
    const std::vector<std::string>& words = chinese ? han : latin;
    const std::string space = chinese ? "" : " ";
    std::vector<std::string> out;
    std::string done;
    for (std::size_t i = 0; out.size() < kPartials; ++i) {
        const std::string word = words[i % words.size()];
        const std::string sep = done.empty() ? "" : space;
        const auto chars = unicode::characters(word);
        std::string half;
        for (std::size_t c = 0; c < (chars.size() + 1) / 2; ++c) half += chars[c];
        out.push_back(done + sep + half);
        if (out.size() < kPartials && out.size() % 5 == 4) {
            // The recogniser first heard another word, then corrects it.
            out.push_back(done + sep + (chinese ? "\xE6\x98\xAF" : "what"));
        }
        if (out.size() < kPartials) out.push_back(done + sep + word);
        done += sep + word;
    }
    out.resize(kPartials);
    return out;
}

// Backspaces over what differs after the common prefix, then the new characters.
std::size_t minimumPresses(const std::string& before, const std::string& after) {
    const auto a = unicode::characters(before), b = unicode::characters(after);
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    return (a.size() - common) + (b.size() - common);
}

void report(benchmark::State& state, std::vector<double> latencies, std::size_t presses, std::size_t minimum,
            bool paused) {
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        if (latencies.empty()) return -1.0;
        return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * static_cast<double>(latencies.size())))];
    };
    state.counters["median_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["keys_per_partial"] = static_cast<double>(presses) / kPartials;
    state.counters["minimum_per_partial"] = static_cast<double>(minimum) / kPartials;
    state.counters["shown"] = static_cast<double>(latencies.size());
    state.counters["paused"] = paused ? 1 : 0;
}

// Processes events until `done` or the time-out; answers the milliseconds taken, or -1.
double waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void fieldPartials(benchmark::State& state, const std::string& toolkit, bool chinese) {
    test::RealDesktop desktop;
    test::TestApp app(toolkit);
    desktop.focused(app, "multi", "AXTextArea");
    CountingPoster poster(desktop.poster);
    AXEditingServices services{desktop.ax, desktop.workspace, poster, desktop.monitor, desktop.executor->main()};
    auto read = [&]() -> std::optional<std::string> {
        auto element = AXLiveTextEditor::focusedElement(desktop.ax, app.pid);
        auto v = element ? desktop.ax.copyAttributeValue(element, platform::kAXValue) : std::nullopt;
        if (!v) return std::nullopt;
        return std::get<std::string>(*v);
    };
    const auto partials = script(chinese);
    for (auto _ : state) {
        app.set("multi", "");
        waitFor([&] { return read() == std::string(); });
        QElapsedTimer clock;
        clock.start();
        auto session = LiveDictation::create(
            AXLiveTextEditor::create(services), [&] { return static_cast<double>(clock.nsecsElapsed()) / 1e9; },
            [] { return 0.0; });
        if (!session) {
            state.SkipWithError("no live session on the test field");
            return;
        }
        poster.presses = 0;
        std::size_t minimum = 0;
        std::string previous;
        std::vector<double> latencies;
        for (const auto& partial : partials) {
            minimum += minimumPresses(previous, partial);
            previous = partial;
            QElapsedTimer arrived;
            arrived.start();
            session->receive(partial);
            // The controller re-checks a waiting session every 0.03 s; here, as often as it can.
            const double ms = waitFor([&] {
                if (session->awaitingAcknowledgement()) session->checkTarget();
                return read() == partial;
            });
            if (ms >= 0) latencies.push_back(static_cast<double>(arrived.nsecsElapsed()) / 1e6);
            waitFor([&] {
                session->checkTarget();
                return !session->awaitingAcknowledgement();
            });
        }
        report(state, latencies, poster.presses, minimum, session->paused());
    }
}

void xtermPartials(benchmark::State& state, bool chinese) {
    test::RealDesktop desktop;
    test::TempDir dir;
    const auto reader = dir.path() / "line.py";
    const auto line = dir.path() / "line.txt";
    std::ofstream(reader) << "import os, sys, tty, codecs\ntty.setraw(0)\nout = sys.argv[1]\nline = []\n"
                             "decode = codecs.getincrementaldecoder('utf-8')()\n"
                             "def save():\n    open(out + '.tmp', 'w').write(''.join(line))\n"
                             "    os.rename(out + '.tmp', out)\nsave()\nwhile True:\n"
                             "    for c in decode.decode(os.read(0, 64)):\n"
                             "        if c in '\\x7f\\x08':\n            if line: line.pop()\n"
                             "        else: line.append(c)\n    save()\n";
    QProcess xterm;
    xterm.start("xterm", {"-e", "python3", QString::fromStdString(reader.string()), QString::fromStdString(line.string())});
    auto text = [&] {
        std::ifstream in(line, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    test::runUntil([&] {
        auto front = desktop.workspace.frontmostApplication();
        return front && front->appId == "xterm" && std::filesystem::exists(line);
    }, 8000);
    CountingPoster poster(desktop.poster);
    AXEditingServices services{desktop.ax, desktop.workspace, poster, desktop.monitor, desktop.executor->main()};
    const auto partials = script(chinese);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto session = TerminalLiveDictation::create(
            TerminalTypingTarget::create(services, false),
            [&] { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }, [] { return 0.0; });
        if (!session) {
            state.SkipWithError("xterm is not a terminal target");
            break;
        }
        poster.presses = 0;
        std::size_t minimum = 0;
        std::string previous;
        std::vector<double> latencies;
        for (const auto& partial : partials) {
            minimum += minimumPresses(previous, partial);
            previous = partial;
            QElapsedTimer arrived;
            arrived.start();
            session->receive(partial);
            const double ms = waitFor([&] {
                if (session->awaitingAcknowledgement()) session->checkTarget();
                return text() == partial;
            });
            if (ms >= 0) latencies.push_back(static_cast<double>(arrived.nsecsElapsed()) / 1e6);
        }
        report(state, latencies, poster.presses, minimum, session->pauseReason().has_value());
        session->cancel();
    }
    xterm.kill();
    xterm.waitForFinished(2000);
}

void BM_LivePartials_Qt_Ascii(benchmark::State& s) { fieldPartials(s, "qt", false); }
void BM_LivePartials_Qt_Chinese(benchmark::State& s) { fieldPartials(s, "qt", true); }
void BM_LivePartials_Gtk_Ascii(benchmark::State& s) { fieldPartials(s, "gtk", false); }
void BM_LivePartials_Gtk_Chinese(benchmark::State& s) { fieldPartials(s, "gtk", true); }
void BM_LivePartials_Xterm_Ascii(benchmark::State& s) { xtermPartials(s, false); }
void BM_LivePartials_Xterm_Chinese(benchmark::State& s) { xtermPartials(s, true); }

BENCHMARK(BM_LivePartials_Qt_Ascii)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePartials_Qt_Chinese)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePartials_Gtk_Ascii)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePartials_Gtk_Chinese)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePartials_Xterm_Ascii)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePartials_Xterm_Chinese)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurly
