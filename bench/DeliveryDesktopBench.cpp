// Typing and pasting into real applications on the headless desktop (scripts/test-desktop.sh
// start; DISPLAY and DBUS_SESSION_BUS_ADDRESS pointing at it). Typing is timed from the first
// key to the text read back through accessibility, side by side with `xdotool type` on the same
// text; "intact" is 1 when the field held exactly the text. Pastes are timed from dispatch to the
// confirmed readback.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>

#include "base/Unicode.h"
#include "delivery/ClipboardPaster.h"
#include "delivery/DesktopHarness.h"  // in tests/
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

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

struct Desk {
    test::RealDesktop desktop;
    std::unique_ptr<test::TestApp> app;
    Desk(const std::string& toolkit) {
        app = std::make_unique<test::TestApp>(toolkit);
        desktop.focused(*app, "multi", "AXTextArea");
    }
    std::optional<LiveTextSnapshot> read() {
        auto element = AXLiveTextEditor::focusedElement(desktop.ax, app->pid);
        auto v = element ? desktop.ax.copyAttributeValue(element, platform::kAXValue) : std::nullopt;
        if (!v) return std::nullopt;
        return LiveTextSnapshot{std::get<std::string>(*v), {}};
    }
    // Runs `type`, then waits until the field holds `text` (or stops changing for a second).
    void measure(benchmark::State& state, const std::string& text, const std::function<void()>& type) {
        bool intact = true;
        double firstDifference = static_cast<double>(unicode::characterCount(text));
        for (auto _ : state) {
            app->set("multi", "");
            test::runUntil([&] { auto s = read(); return s && s->text.empty(); });
            QElapsedTimer timer;
            timer.start();
            type();
            std::string last;
            qint64 lastChange = timer.elapsed();
            test::runUntil([&] {
                auto s = read();
                if (s && s->text != last) {
                    last = s->text;
                    lastChange = timer.elapsed();
                }
                return last == text || timer.elapsed() - lastChange > 1000;
            }, 60000);
            state.SetIterationTime(static_cast<double>(last == text ? timer.elapsed() : lastChange) / 1000.0);
            intact = intact && last == text;
            if (last != text) {
                // How far the field matched the text: the first Character that differs.
                const auto got = unicode::characters(last), want = unicode::characters(text);
                std::size_t same = 0;
                while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
                firstDifference = std::min(firstDifference, static_cast<double>(same));
            }
        }
        state.counters["intact"] = intact ? 1 : 0;
        state.counters["chars"] = static_cast<double>(unicode::characterCount(text));
        state.counters["rightUntil"] = firstDifference;
    }
};

void typeOurs(benchmark::State& state, const std::string& text) {
    Desk desk("qt");
    // Long edits are typed in batches from the main loop, which measure() runs: the editor lives on.
    std::unique_ptr<AXLiveTextEditor> editor;
    desk.measure(state, text, [&] {
        editor = AXLiveTextEditor::create(desk.desktop.services());
        if (!editor) return;
        auto in = editor->snapshot();
        if (in) editor->replace(in->selection, text, *in, std::nullopt, {});
    });
}

void typeXdotool(benchmark::State& state, const std::string& text, bool noDelay) {
    Desk desk("qt");
    desk.measure(state, text, [&] {
        QStringList args{"type"};
        if (noDelay) args << "--delay" << "0";
        args << "--" << QString::fromStdString(text);
        QProcess::execute("xdotool", args);
    });
}

void BM_TypeAscii500_Murmurly(benchmark::State& s) { typeOurs(s, asciiText()); }
void BM_TypeAscii500_Xdotool(benchmark::State& s) { typeXdotool(s, asciiText(), false); }
void BM_TypeAscii500_XdotoolNoDelay(benchmark::State& s) { typeXdotool(s, asciiText(), true); }
void BM_TypeCJK200_Murmurly(benchmark::State& s) { typeOurs(s, cjkText()); }
void BM_TypeCJK200_Xdotool(benchmark::State& s) { typeXdotool(s, cjkText(), false); }
void BM_TypeCJK200_XdotoolNoDelay(benchmark::State& s) { typeXdotool(s, cjkText(), true); }

struct NoFeedback : DeliveryFeedback {
    void setPillState(platform::PillState) override {}
    void showHUD(const std::string&, double) override {}
    void playSound(platform::Sound) override {}
};

void pasteConfirm(benchmark::State& state, const std::string& toolkit) {
    Desk desk(toolkit);
    test::TempDir home;
    Config::Options o;
    o.home = home.path();
    o.environment = [](const std::string&) { return std::nullopt; };
    o.mainQueue = &desk.desktop.executor->main();
    Config config(std::move(o));
    NoFeedback feedback;
    QElapsedTimer timer;
    qint64 dispatched = -1, confirmed = -1;
    ClipboardPaster paster({*desk.desktop.executor, config, desk.desktop.ax, desk.desktop.workspace, desk.desktop.poster,
                            desk.desktop.monitor, desk.desktop.clipboard, feedback,
                            [&](const std::string& line) {
                                if (line.find("dispatched") != std::string::npos) dispatched = timer.elapsed();
                                if (line.find("confirmed") != std::string::npos) confirmed = timer.elapsed();
                            },
                            {}});
    int failures = 0;
    for (auto _ : state) {
        desk.app->set("multi", "");
        dispatched = confirmed = -1;
        timer.start();
        paster.pasteText("A dictated sentence, \xE4\xB8\xAD\xE6\x96\x87 and \xF0\x9F\x98\x80.");
        test::runUntil([&] { return confirmed >= 0; }, 5000);
        if (confirmed < 0) ++failures;
        state.SetIterationTime(confirmed >= 0 ? static_cast<double>(confirmed - dispatched) / 1000.0 : 3.0);
    }
    state.counters["unconfirmed"] = failures;
}

void BM_PasteDispatchToConfirmed_Qt(benchmark::State& s) { pasteConfirm(s, "qt"); }
void BM_PasteDispatchToConfirmed_Gtk(benchmark::State& s) { pasteConfirm(s, "gtk"); }

BENCHMARK(BM_TypeAscii500_Murmurly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAscii500_Xdotool)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAscii500_XdotoolNoDelay)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCJK200_Murmurly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCJK200_Xdotool)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCJK200_XdotoolNoDelay)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteDispatchToConfirmed_Qt)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteDispatchToConfirmed_Gtk)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurly
