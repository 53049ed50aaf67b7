// The settings window in a running app (Qt up, stores loaded): opening it cold on each pane (made,
// filled and shown until the window is on the screen), and redrawing the rules pane with 500 rules
// (goals: 150 ms and 30 ms). Needs the headless desktop: run under scripts/test-desktop.sh, with
// DISPLAY and DBUS_SESSION_BUS_ADDRESS pointing at it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>

#include "base/Files.h"
#include "base/NotificationCenter.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/linux/FileDefaults.h"
#include "platform/linux/QtExecutor.h"
#include "settings/Config.h"
#include "settings/HistoryStore.h"
#include "test_support/TempDir.h"
#include "text/ReplacementStore.h"
#include "text/SkippedStore.h"
#include "text/VocabularyStore.h"
#include "ui/settings/EditableTable.h"
#include "ui/settings/RulesPane.h"
#include "ui/settings/SettingsWindow.h"

namespace murmurly {
namespace {

QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "settings_window_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The stores of a running app with a used-looking settings folder: 500 rules, 100 words, a full
// history.
struct RunningApp {
    RunningApp() {
        qtApp();
        Config::Options options;
        options.home = home.path();
        const std::string dir = (home.path() / "settings").string();
        options.environment = [dir](const std::string& name) -> std::optional<std::string> {
            if (name == "HUSHNOTE_HOME") return dir;
            return std::nullopt;
        };
        options.notifications = &notifications;
        config = std::make_unique<Config>(std::move(options));
        rules = std::make_unique<ReplacementStore>(ReplacementStore::Options{
            config->rulesURL(), &notifications, {}, {}, [](const std::string&, const std::string&) { return true; }, {}});
        for (int i = 0; i < 500; ++i) rules->upsert("heard " + std::to_string(i), "Written" + std::to_string(i), i % 5 == 0, false);
        words = std::make_unique<VocabularyStore>(VocabularyStore::Options{config->dir() / "vocabulary.json", &notifications, {}, {}});
        std::vector<std::string> list;
        for (int i = 0; i < 100; ++i) list.push_back("Term" + std::to_string(i));
        (void)words->addAll(list);
        HistoryStore::Options historyOptions;
        historyOptions.file = config->historyURL();
        historyOptions.notifications = &notifications;
        history = std::make_unique<HistoryStore>(std::move(historyOptions));
        for (int i = 0; i < 200; ++i) history->add("We went to the store and bought some bread, then walked home.", 4.2, "stt-rt-v5");
        defaults = std::make_unique<platform::FileDefaults>(config->dir() / "defaults.json");
    }
    ui::SettingsServices services() {
        return {*config, *rules, *words, skipped, *history, notifications, workspace, *defaults, {}};
    }

    test::TempDir home;
    platform::QtExecutor executor;
    NotificationCenter notifications{executor.main()};
    std::unique_ptr<Config> config;
    std::unique_ptr<ReplacementStore> rules;
    std::unique_ptr<VocabularyStore> words;
    std::unique_ptr<HistoryStore> history;
    SkippedStore skipped;
    std::unique_ptr<platform::FileDefaults> defaults;
    platform::FakeWorkspace workspace;
};

RunningApp& app() {
    static RunningApp* a = new RunningApp;
    return *a;
}

void BM_OpenWindowColdOnPane(benchmark::State& state) {
    const std::string pane = ui::SettingsWindow::paneNames()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(pane);
    RunningApp& a = app();
    for (auto _ : state) {
        auto window = std::make_unique<ui::SettingsWindow>(a.services());
        window->showPane(pane);
        if (!QTest::qWaitForWindowExposed(window.get())) state.SkipWithError("the window never showed");
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenWindowColdOnPane)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// The redraw after a change announced by the rules store: the file re-read (another process
// changed it) and the 500 rows filled and painted.
void BM_RefreshRulesPaneWith500Rules(benchmark::State& state) {
    RunningApp& a = app();
    ui::SettingsWindow window(a.services());
    window.showPane("rules");
    if (!QTest::qWaitForWindowExposed(&window)) state.SkipWithError("the window never showed");
    auto* pane = window.pane("rules");
    ReplacementStore other({a.config->rulesURL(), nullptr, {}, {}, [](const std::string&, const std::string&) { return true; }, {}});
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other.update(other.rules().front().id, std::nullopt, "Changed" + std::to_string(n++));
        state.ResumeTiming();
        pane->refresh();
        pane->repaint();
    }
    state.counters["rows"] = static_cast<double>(dynamic_cast<ui::RulesPane*>(pane)->table()->rowCount());
}
BENCHMARK(BM_RefreshRulesPaneWith500Rules)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurly
