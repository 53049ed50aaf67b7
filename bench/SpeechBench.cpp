// Building the one-request bodies and the iFlytek frames for a 60 s clip, and pushing 60 s of PCM
// through the Soniox streaming transcriber (fake socket, virtual time: the client's own cost).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include "base/FakeExecutor.h"
#include "platform/fake/FakeNetwork.h"
#include "speech/SonioxTranscriber.h"
#include "speech/TranscriptionRequests.h"
#include "speech/Xfyun.h"

namespace murmurly::speech {
namespace {

const std::string& clip60s() {
    static const std::string wav = [] {
        std::string w(44 + 1'920'000, '\0');
        for (std::size_t i = 44; i < w.size(); ++i) w[i] = static_cast<char>(i * 31);
        return w;
    }();
    return wav;
}

TranscriptionSettings settings(const char* model) {
    return {"https://openrouter.test/api/v1/audio/transcriptions", model, std::string("key"), true};
}

// Heap in use after building, minus before: what the request itself holds.
void build(benchmark::State& state, const char* model, bool gemini) {
    const std::vector<std::string> terms = {"Murmurly", "Kubernetes"};
    std::size_t held = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto r = gemini ? geminiRequest(clip60s(), settings(model), terms, {})
                        : openRouterRequest(clip60s(), settings(model), terms, {});
        held = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(r);
    }
    state.counters["held_MB"] = static_cast<double>(held) / 1e6;
    state.counters["clip_MB"] = static_cast<double>(clip60s().size()) / 1e6;
}

void BM_OpenRouterJson60s(benchmark::State& s) { build(s, "openai/gpt-transcribe", false); }
void BM_OpenRouterMultipart60s(benchmark::State& s) { build(s, "openai/whisper-1", false); }
void BM_Gemini60s(benchmark::State& s) { build(s, "gemini-3.5-transcribe", true); }

void BM_XfyunFrames60s(benchmark::State& state) {
    const std::string pcm(1'920'000, '\x11');
    for (auto _ : state) {
        auto frames = Xfyun::frames(XfyunEngine::zh, "app", pcm, std::string("dhw=utf-8;Murmurly"));
        std::size_t bytes = 0;
        for (const auto& f : frames) bytes += f.dump().size();
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_SonioxStream60s(benchmark::State& state) {
    for (auto _ : state) {
        FakeExecutor executor;
        platform::FakeWebSocketClient sockets;
        SonioxTranscriber::Options o;
        o.model = "stt-rt-v5";
        o.client = &sockets;
        o.endpoint = "wss://x/transcribe-websocket";
        auto t = SonioxTranscriber::make(executor, std::move(o));
        t->startStream({}, std::chrono::seconds(360), nullptr, nullptr, nullptr);
        executor.runUntilIdle();
        const std::string chunk(640, 'a');
        for (int i = 0; i < 3000; ++i) {
            t->appendPCM(chunk);
            executor.runUntilIdle();
        }
        t->endStream();
        executor.runUntilIdle();
        benchmark::DoNotOptimize(sockets.last().sent().size());
        t->cancel();
        executor.runUntilIdle();
    }
}

BENCHMARK(BM_OpenRouterJson60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRouterMultipart60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gemini60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XfyunFrames60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SonioxStream60s)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmurly::speech
