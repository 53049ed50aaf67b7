// Polish's own cost on a long dictation, before and after the network: the guard on a 1,000-word
// transcript and its edit, the prompt with its context, screen and dictionary blocks plus the
// request body, the heuristic that decides whether the pill shows the polishing mark, and the
// whole reply handling (parse, guard, settle). The goal is well under a millisecond each.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "text/Polish.h"

namespace murmurly {
namespace {

// About `words` words of mixed English and Chinese with fillers and one retraction.
std::string transcript(int words, bool edited) {
    const std::vector<std::string> pieces = {
        "so", "we", "went", "to", "the", "store", "and", "then", "我们", "用", "服务", "that", "is", "fine",
        "kubernetes", "deploy", "on", "friday", "the", "parser", "needs", "tests", "before", "release"};
    const std::vector<std::string> fillers = {"um,", "like,", "you", "know,"};
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (!edited && i % 9 == 4) out += fillers[static_cast<std::size_t>(i) % fillers.size()] + " ";
        out += pieces[static_cast<std::size_t>(i) % pieces.size()];
        out += ' ';
    }
    if (!edited) out += "no wait, scratch that";
    return out;
}

PolishRequest longRequest() {
    PolishRequest r;
    r.text = transcript(1000, false);
    r.key = "sk-or";
    r.model = Polish::kDefaultModel;
    r.context = "gedit \xE2\x80\x94 a multi-line text area";
    r.draft = "Notes from the meeting: ";
    for (int i = 0; i < 120; ++i) r.dictionary.push_back("Term" + std::to_string(i));
    return r;
}

void BM_GuardOn1000Words(benchmark::State& state) {
    const std::string original = transcript(1000, false);
    const std::string answer = transcript(1000, true);
    const std::set<std::string> screen = {"hyperliquid", "dashboard", "kubernetes"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Polish::accept(original, answer, true, Polish::Strength::light, screen, {}));
    }
}
BENCHMARK(BM_GuardOn1000Words)->Unit(benchmark::kMicrosecond);

void BM_PromptAndRequestFor1000Words(benchmark::State& state) {
    const PolishRequest r = longRequest();
    for (auto _ : state) {
        const std::string prompt = Polish::buildSystemPrompt(Polish::Strength::light, r);
        benchmark::DoNotOptimize(Polish::makeRequest("https://openrouter.ai", r, prompt));
    }
}
BENCHMARK(BM_PromptAndRequestFor1000Words)->Unit(benchmark::kMicrosecond);

void BM_ShouldRewrite1000Words(benchmark::State& state) {
    const std::string text = transcript(1000, true);  // nothing to find: every pattern runs to the end
    for (auto _ : state) benchmark::DoNotOptimize(Polish::shouldRewrite(text));
}
BENCHMARK(BM_ShouldRewrite1000Words)->Unit(benchmark::kMicrosecond);

void BM_ReplyHandlingFor1000Words(benchmark::State& state) {
    const PolishRequest r = longRequest();
    const std::string body =
        R"({"choices":[{"message":{"role":"assistant","content":")" + transcript(1000, true) + R"("}}]})";
    const Result<platform::HttpResponse> response(platform::HttpResponse{200, {}, body});
    for (auto _ : state) {
        benchmark::DoNotOptimize(Polish::finish(r, Polish::Strength::light, Polish::readReply(response)));
    }
}
BENCHMARK(BM_ReplyHandlingFor1000Words)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murmurly
