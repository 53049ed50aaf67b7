// The text work that runs on every dictation: the cleanup chain, the replacement rules and the
// glossary handed to the speech engines.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "test_support/TempDir.h"
#include "text/Glossary.h"
#include "text/ReplacementStore.h"
#include "text/TextFilters.h"
#include "text/VocabularyStore.h"

namespace murmurly {
namespace {

// About `words` words of mixed English and Chinese with the usual disfluencies.
std::string transcript(int words) {
    const std::vector<std::string> pieces = {
        "um,", "so", "we", "uh", "went", "to", "the", "the", "st-", "store", "and", "then", "我们", "用API",
        "调用", "了", "服务,", "嗯，", "that", "that", "is", "fine.", "i", "think", "it", "works!", "那个，",
        "价格3.5元", "e.g.", "kubernetes", "get", "hub", "new", "york", "gonna", "deploy", "on", "friday."};
    std::string out;
    for (int i = 0; i < words; ++i) {
        out += pieces[static_cast<std::size_t>(i) % pieces.size()];
        out += ' ';
    }
    return out;
}

ReplacementStore::Options rulesOptions(const test::TempDir& dir) {
    ReplacementStore::Options o;
    o.file = dir.path() / "replacements.json";
    o.keepLearned = [](const std::string&, const std::string&) { return true; };
    return o;
}

// 500 rules of which a handful fire on the transcript; the rest are realistic misses.
void addRules(ReplacementStore& store, int count, bool someFire = true) {
    std::vector<ReplacementRule> rules;
    const std::vector<std::pair<std::string, std::string>> firing = {
        {"get hub", "GitHub"}, {"new york", "New York"}, {"gonna", "going to"}, {"kubernetes", "Kubernetes"},
        {"api", "API"}};
    for (int i = 0; i < count; ++i) {
        ReplacementRule r;
        r.id = "ID-" + std::to_string(i);
        if (someFire && static_cast<std::size_t>(i) < firing.size()) {
            r.from = firing[static_cast<std::size_t>(i)].first;
            r.to = firing[static_cast<std::size_t>(i)].second;
        } else {
            r.from = "misheard term " + std::to_string(i);
            r.to = "Term" + std::to_string(i);
        }
        r.learned = i % 3 == 0;
        r.caseSensitive = i % 7 == 0 && static_cast<std::size_t>(i) >= firing.size();
        r.hits = i % 11;
        rules.push_back(std::move(r));
    }
    store.restore(rules);
}

void BM_CleanTranscript1000Words(benchmark::State& state) {
    const std::string text = transcript(1000);
    for (auto _ : state) benchmark::DoNotOptimize(TextFilters::cleanTranscript(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CleanTranscript1000Words)->Unit(benchmark::kMicrosecond);

// Includes saving the hit counts (an atomic rewrite of the rules file), as on every dictation.
void BM_ApplyCollectingHits500Rules200Words(benchmark::State& state) {
    test::TempDir dir;
    ReplacementStore store(rulesOptions(dir));
    addRules(store, 500);
    const std::string text = TextFilters::cleanTranscript(transcript(200));
    for (auto _ : state) benchmark::DoNotOptimize(store.applyCollectingHits(text));
}
BENCHMARK(BM_ApplyCollectingHits500Rules200Words)->Unit(benchmark::kMicrosecond);

// The matching alone: none of the 500 rules fires, so nothing is saved.
void BM_ApplyCollectingHits500RulesNoneFire(benchmark::State& state) {
    test::TempDir dir;
    ReplacementStore store(rulesOptions(dir));
    addRules(store, 500, false);
    const std::string text = TextFilters::cleanTranscript(transcript(200));
    for (auto _ : state) benchmark::DoNotOptimize(store.applyCollectingHits(text));
}
BENCHMARK(BM_ApplyCollectingHits500RulesNoneFire)->Unit(benchmark::kMicrosecond);

void BM_GlossaryTerms250Words500Rules(benchmark::State& state) {
    test::TempDir dir;
    ReplacementStore rules(rulesOptions(dir));
    addRules(rules, 500);
    VocabularyStore::Options vo;
    vo.file = dir.path() / "vocabulary.json";
    VocabularyStore vocabulary(std::move(vo));
    std::vector<std::string> words;
    for (int i = 0; i < 250; ++i) words.push_back("Dictionary Word " + std::to_string(i));
    (void)vocabulary.addAll(words);
    for (auto _ : state) benchmark::DoNotOptimize(Glossary::terms(rules, vocabulary));
}
BENCHMARK(BM_GlossaryTerms250Words500Rules)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murmurly
