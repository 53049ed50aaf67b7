// Every settings getter re-reads the file (no cache, so hand edits apply at once): measure what
// that costs on a realistic file, and what one history append costs at the cap.

#include <benchmark/benchmark.h>

#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "settings/Config.h"
#include "settings/HistoryStore.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

void BM_ConfigGetterOn40LineFile(benchmark::State& state) {
    test::TempDir home;
    Config::Options o;
    o.home = home.path();
    o.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    Config config(std::move(o));
    std::string content = "# settings\n";
    for (int i = 0; i < 38; ++i) content += "SOME_SETTING_" + std::to_string(i) + "=value number " + std::to_string(i) + "\n";
    content += "POLISH_MODEL=google/gemini-2.5-flash-lite\n";
    (void)files::writeFileAtomically(config.envURL(), content);
    for (auto _ : state) benchmark::DoNotOptimize(config.polishModelStrong());
}
BENCHMARK(BM_ConfigGetterOn40LineFile);

void BM_HistoryAddAt200(benchmark::State& state) {
    test::TempDir dir;
    FakeExecutor executor;
    NotificationCenter center(executor.main());
    HistoryStore store({dir.path() / "history.json", &center, {}, {}, {}, nullptr});
    const std::string text =
        "We went to the store and bought some bread, then walked home along the river while it rained.";
    for (int i = 0; i < 200; ++i) store.add(text, 4.2, "openai/gpt-transcribe");
    for (auto _ : state) {
        store.add(text, 4.2, "openai/gpt-transcribe");
        executor.runUntilIdle();
    }
}
BENCHMARK(BM_HistoryAddAt200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurly
