// Sync: one pass with all four files at their caps (200 history entries, 500 rules, 250 words,
// a 40-line settings file) against the reference sync service's process on 127.0.0.1 — requests,
// bytes each way and time — and the merge of two 200-entry histories.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "base/Files.h"
#include "cloud/CloudMerge.h"
#include "cloud/CloudSync.h"
#include "cloud/SyncServerFixture.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"

namespace murmurly {
namespace {

using nlohmann::json;

const std::string kSentence = "We went to the store and bought some bread, then walked home along the river.";

std::string historyAtCap(double newest, const std::string& tag) {
    json list = json::array();
    for (int i = 0; i < 200; ++i) {
        list.push_back({{"id", tag + std::to_string(i)}, {"date", newest - i * 7.0}, {"text", kSentence + " " + tag},
                        {"duration", 4.2}, {"model", "openai/gpt-transcribe"}});
    }
    return list.dump(2) + "\n";
}

std::string rulesAtCap(const std::string& tag) {
    json rules = json::array();
    for (int i = 0; i < 500; ++i) {
        rules.push_back({{"id", tag + std::to_string(i)}, {"from", "word" + std::to_string(i) + tag},
                         {"to", "Word " + std::to_string(i)}, {"learned", i % 3 == 0}, {"caseSensitive", false},
                         {"hits", i}, {"created", 7.0e8 + i}});
    }
    return json{{"version", 1}, {"rules", rules}}.dump(2) + "\n";
}

std::string wordsAtCap(const std::string& tag) {
    json words = json::array();
    for (int i = 0; i < 250; ++i) {
        words.push_back({{"id", tag + std::to_string(i)}, {"text", "Term" + std::to_string(i) + tag},
                         {"autoAdded", false}, {"added", 7.0e8 + i}});
    }
    return words.dump(2) + "\n";
}

std::string envFile(const std::string& url, const std::string& tag) {
    std::string text = "# settings\nSYNC_URL=" + url + "\nSITE_URL=" + url + "\n";
    for (int i = 0; i < 37; ++i) text += "SETTING_" + std::to_string(i) + "=value " + tag + "\n";
    return text;
}

void BM_MergeTwo200EntryHistories(benchmark::State& state) {
    const std::string local = historyAtCap(8.0e8, "local");
    const std::string remote = historyAtCap(8.0e8 + 3, "remote");
    for (auto _ : state) benchmark::DoNotOptimize(CloudMerge::merge("history", local, remote));
    state.counters["bytes_in"] = static_cast<double>(local.size() + remote.size());
}
BENCHMARK(BM_MergeTwo200EntryHistories)->Unit(benchmark::kMillisecond);

struct Totals {
    std::size_t requests = 0;
    std::size_t in = 0;
    std::size_t out = 0;
};

Totals totals(const std::string& output) {
    Totals t;
    std::size_t at = 0;
    while ((at = output.find("request ", at)) != std::string::npos) {
        ++t.requests;
        const std::size_t in = output.find(" in=", at);
        const std::size_t out = output.find(" out=", at);
        t.in += std::stoul(output.substr(in + 4));
        t.out += std::stoul(output.substr(out + 5));
        at = out;
    }
    return t;
}

// Mode 0: every file changed here (GET and four PUTs); 1: every file changed on the account
// (GET and four downloads); 2: nothing changed (GET only).
void BM_SyncPassAtCaps(benchmark::State& state) {
    test::ensureQtApp();
    test::SyncServerProcess server;
    platform::QtExecutor executor;
    platform::QtHttpClient http;
    test::TempDir here;
    test::TempDir there;
    auto make = [&](const std::filesystem::path& dir) {
        return CloudSync::make({executor, http, dir, [&] { return server.url(); }, [&] { return server.url(); },
                                [](const std::string&) { return true; }, nullptr, {}, "bench"});
    };
    auto a = make(here.path());
    auto b = make(there.path());
    auto signIn = [&](CloudSync& c) {
        const std::string link = test::browserSignIn(c.beginSignIn(), test::SyncServerProcess::kEmail,
                                                     test::SyncServerProcess::kPassword);
        c.handle(link);
        test::spinUntil([&] { return (c.lastSync() || c.lastError()) && !c.passRunning(); });
    };
    auto pass = [&](CloudSync& c) {
        bool done = false;
        c.syncNow([&](const SyncReport& r) {
            if (r.error) state.SkipWithError(r.error->c_str());
            done = true;
        });
        test::spinUntil([&] { return done; });
    };
    auto fill = [&](const std::filesystem::path& dir, const std::string& tag) {
        (void)files::writeFileAtomically(dir / ".env", envFile(server.url(), tag));
        (void)files::writeFileAtomically(dir / "replacements.json", rulesAtCap(tag));
        (void)files::writeFileAtomically(dir / "vocabulary.json", wordsAtCap(tag));
        (void)files::writeFileAtomically(dir / "history.json", historyAtCap(8.0e8, tag));
    };
    fill(here.path(), "a0");
    signIn(*a);
    signIn(*b);
    const int mode = static_cast<int>(state.range(0));
    Totals sum;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        if (mode == 0) fill(here.path(), "a" + std::to_string(round));
        if (mode == 1) {
            fill(there.path(), "b" + std::to_string(round));
            pass(*b);
        }
        server.requests();  // reads every line so far
        const Totals before = totals(server.output());
        state.ResumeTiming();
        pass(*a);
        state.PauseTiming();
        test::spinFor(100);
        server.requests();  // reads the lines of this pass
        const Totals after = totals(server.output());
        sum.requests += after.requests - before.requests;
        sum.in += after.in - before.in;
        sum.out += after.out - before.out;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["requests"] = static_cast<double>(sum.requests) / n;
    state.counters["bytes_up"] = static_cast<double>(sum.in) / n;
    state.counters["bytes_down"] = static_cast<double>(sum.out) / n;
}
BENCHMARK(BM_SyncPassAtCaps)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
}  // namespace murmurly
