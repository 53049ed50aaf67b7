// The STE rewrite's own cost on a long dictation, before and after the network: the guard on a
// 1,000-word text and its rewrite (language share, protected tokens, word overlap), the request
// body, and the whole reply handling (tidy and guard). The goal is well under a millisecond each.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "text/STERewrite.h"

namespace murmurly {
namespace {

std::string text(int words, bool rewritten) {
    const std::vector<std::string> spoken = {"so", "you", "need", "to", "set", "up", "the", "pump", "on", "port", "8080",
                                             "and", "then", "check", "report.pdf", "in", "src/main.cpp", "我们", "用",
                                             "服务", "before", "the", "iPhone", "release"};
    const std::vector<std::string> plain = {"Install", "the", "pump", "on", "port", "8080.", "Examine", "report.pdf",
                                            "in", "src/main.cpp", "我们", "用", "服务", "before", "the", "iPhone",
                                            "release."};
    const auto& pieces = rewritten ? plain : spoken;
    std::string out;
    for (int i = 0; i < words; ++i) {
        out += pieces[static_cast<std::size_t>(i) % pieces.size()];
        out += i % 40 == 39 ? "\n" : " ";
    }
    return out;
}

void BM_STEGuardOn1000Words(benchmark::State& state) {
    const std::string original = text(1000, false);
    const std::string answer = text(700, true);
    for (auto _ : state) benchmark::DoNotOptimize(STERewrite::accept(original, answer, true));
}
BENCHMARK(BM_STEGuardOn1000Words)->Unit(benchmark::kMicrosecond);

void BM_STERequestFor1000Words(benchmark::State& state) {
    const STERequest request{text(1000, false), "sk-or", STERewrite::kDefaultModel, false, STERewrite::kTimeout};
    for (auto _ : state) benchmark::DoNotOptimize(STERewrite::makeRequest("https://openrouter.ai", request));
}
BENCHMARK(BM_STERequestFor1000Words)->Unit(benchmark::kMicrosecond);

void BM_STEReplyHandlingFor1000Words(benchmark::State& state) {
    const STERequest request{text(1000, false), "sk-or", STERewrite::kDefaultModel, true, STERewrite::kTimeout};
    const Polish::Reply reply{text(700, true), std::nullopt};
    for (auto _ : state) benchmark::DoNotOptimize(STERewrite::finish(request, reply));
}
BENCHMARK(BM_STEReplyHandlingFor1000Words)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murmurly
