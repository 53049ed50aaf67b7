// The app's own cost of a dictation, from the key's release to the paste being handed over (the
// paste's fixed 0.12 s dispatch delay and the engine's own time left out: the stand-in service
// answers at once), for a 5 s and a 60 s clip. Real threads and clock; the clip on disk, the real
// OpenRouter request, cleanup, rules (20 of them) and the history file (200 entries).
//
// The time reported is the wall time from the release to the paste. Counters (milliseconds):
// stopFlush (the recorder's stop: resampler flush and WAV header), readClip and enhance (pipeline
// queue), loudness (beside enhance, on a second queue), request, cleanup, rules, history (main
// thread; the history file is written on its own queue).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "app/IndicatorPresenter.h"
#include "app/TranscriptPipeline.h"
#include "audio/MicrophoneInput.h"
#include "audio/StreamingPCMRecorder.h"
#include "base/Files.h"
#include "base/ThreadQueue.h"
#include "platform/fake/FakeAudio.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeIndicators.h"
#include "platform/fake/FakeNetwork.h"
#include "speech/FileTranscription.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

class PasteClock : public TranscriptDelivery {
public:
    void pasteText(const std::string&, std::function<bool()>, std::function<void()>) override {
        pastedAt = std::chrono::steady_clock::now();
    }
    void putOnClipboard(const std::string&) override {}
    void abandonPaste() override {}
    std::chrono::steady_clock::time_point pastedAt;
};

class Host : public PipelineHost {
public:
    bool dictationSubmitted() const override { return false; }
    void clearLiveTyping() override {}
    void backToIdle() override {}
    void completeLiveDelivery(std::shared_ptr<LiveTypingSession>, const std::string&, bool,
                              const std::vector<ReplacementStore::Hit>&) override {}
};

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Records `seconds` of a 48 kHz stereo float microphone into `clip` and answers how long stop() took.
double record(Executor& executor, platform::FakeAudioSystem& audio, const std::filesystem::path& clip, double seconds) {
    auto microphone = MicrophoneInput::create(executor, audio);
    auto recorder = StreamingPCMRecorder::create(microphone, clip, {}, {}, {});
    const platform::AudioFormat format{48000, 2, platform::SampleType::Float32};
    const std::size_t frames = 480;  // 10 ms buffers, as the sound server hands them over
    const std::size_t buffers = static_cast<std::size_t>(seconds * 100);
    for (std::size_t i = 0; i < buffers; ++i) {
        auto bytes = platform::encodeTone(format, frames, i * frames, 220, 0.3);
        recorder.value()->consume({format, bytes.data(), frames});
    }
    const auto start = std::chrono::steady_clock::now();
    recorder.value()->stop();
    return ms(std::chrono::steady_clock::now() - start);
}

void BM_DictationAppSide(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    test::TempDir home;
    ThreadExecutor executor;
    platform::FakeLoginItems loginItems;
    Config::Options o;
    o.home = home.path();
    o.environment = [](const std::string& key) -> std::optional<std::string> {
        if (key == "OPENROUTER_API_KEY") return std::string("sk-bench");
        return std::nullopt;
    };
    o.mainQueue = &executor.main();
    o.loginItems = &loginItems;
    Config config(std::move(o));
    config.set("POLISH", "0");
    ReplacementStore rules({config.rulesURL(), nullptr, {}, {}, [](const std::string&, const std::string&) { return true; },
                            executor.makeSerialQueue("rules")});
    for (int i = 0; i < 20; ++i) rules.upsert("term" + std::to_string(i), "Term" + std::to_string(i), false, false);
    VocabularyStore vocabulary({config.dir() / "vocabulary.json", nullptr, {}, {}});
    HistoryStore::Options h;
    h.file = config.historyURL();
    h.saveQueue = executor.makeSerialQueue("history");
    h.mainQueue = &executor.main();
    HistoryStore history(std::move(h));
    for (int i = 0; i < 200; ++i) history.add("An earlier dictation of a sentence or two, number " + std::to_string(i), 4.2, "m");
    history.waitForSaves();

    platform::FakeHttpClient http;
    http.responder = [](const platform::HttpRequest&) -> std::optional<Result<platform::HttpResponse>> {
        return Result<platform::HttpResponse>(platform::HttpResponse{200, {}, R"({"text":"um so the the quarterly numbers look good term3 and we ship on friday"})"});
    };
    platform::FakeWebSocketClient sockets;
    speech::FileTranscription transcription({config, executor, http, sockets, {}, {}, {}, {}, {}, {}});
    UnavailablePolish polish(executor.main());
    platform::FakePill pill;
    platform::FakeHud hud;
    platform::FakeSounds sounds;
    IndicatorPresenter presenter(executor.main(), config, pill, hud, sounds);
    PasteClock paste;
    FailedClipKeeper failedClips;
    LastTranscript last;
    auto pipeline = TranscriptPipeline::make({executor, config, transcription, polish, rules, vocabulary, history,
                                              paste, presenter, failedClips, last, {}});
    auto host = std::make_shared<Host>();
    platform::FakeAudioSystem audio;

    PipelineOutcome::Timings sum;
    double stopFlush = 0;
    for (auto _ : state) {
        const auto clip = home.path() / "hushnote-bench.wav";
        const double stopMs = record(executor, audio, clip, seconds);
        stopFlush += stopMs;
        PipelineOutcome outcome;
        FinishedDictation d;
        d.clip = clip;
        d.duration = seconds;
        const auto start = std::chrono::steady_clock::now();
        pipeline->run(std::move(d), host, [&](const PipelineOutcome& o2) {
            outcome = o2;
            executor.runLoop().quit();
        });
        executor.runLoop().run();
        state.SetIterationTime((stopMs + ms(paste.pastedAt - start)) / 1000.0);
        if (outcome.kind != PipelineOutcome::Kind::pasted) state.SkipWithError("the dictation was not pasted");
        sum.readClip += outcome.timings.readClip;
        sum.enhance += outcome.timings.enhance;
        sum.loudness += outcome.timings.loudness;
        sum.request += outcome.timings.request;
        sum.cleanup += outcome.timings.cleanup;
        sum.rules += outcome.timings.rules;
        sum.history += outcome.timings.history;
    }
    history.waitForSaves();
    const double n = static_cast<double>(state.iterations());
    state.counters["stopFlush_ms"] = stopFlush / n;
    state.counters["readClip_ms"] = sum.readClip / n;
    state.counters["enhance_ms"] = sum.enhance / n;
    state.counters["loudness_ms"] = sum.loudness / n;
    state.counters["request_ms"] = sum.request / n;
    state.counters["cleanup_ms"] = sum.cleanup / n;
    state.counters["rules_ms"] = sum.rules / n;
    state.counters["history_ms"] = sum.history / n;
}

BENCHMARK(BM_DictationAppSide)->Arg(5)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace murmurly
