// The offline engine on the testdata recordings (pocketsphinx-testdata): model load time, decode
// time as a fraction of the audio's (real-time factor) for "go forward ten meters" and for 60 s of
// concatenated recordings, peak memory, word error rate on the recordings with reference text, and
// for a streamed 10 s dictation fed at the microphone's pace, the time from key release to final
// text.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "audio/AudioEnhance.h"
#include "base/Files.h"
#include "base/ThreadQueue.h"
#include "speech/OfflineEngine.h"
#include "speech/PocketSphinxDecoder.h"

namespace murmurly::speech {
namespace {

const std::filesystem::path kData = "/usr/share/pocketsphinx/test/data";
constexpr double kRate = 16000;

std::vector<std::int16_t> samplesOf(const std::filesystem::path& file) {
    auto bytes = files::readFile(file);
    if (!bytes) return {};
    if (file.extension() == ".wav") {
        auto parsed = AudioEnhance::parse(*bytes);
        return parsed ? parsed->samples : std::vector<std::int16_t>{};
    }
    std::vector<std::int16_t> s(bytes->size() / 2);
    std::memcpy(s.data(), bytes->data(), s.size() * 2);
    return s;
}

// What the app decodes for a finished clip: the conditioned recording.
std::vector<std::int16_t> conditioned(const std::vector<std::int16_t>& samples) {
    auto outcome = AudioEnhance::enhance(AudioEnhance::write(samples, kRate));
    auto parsed = AudioEnhance::parse(outcome.changed ? outcome.data : AudioEnhance::write(samples, kRate));
    return parsed ? parsed->samples : samples;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Recording {
    std::filesystem::path file;
    std::string text;
};

// The recordings that come with their reference text.
std::vector<Recording> references() {
    std::vector<Recording> out = {{kData / "goforward.raw", "go forward ten meters"}};
    const std::pair<const char*, const char*> lists[] = {{"librivox", "librivox/transcription"},
                                                         {"cards", "cards/cards.transcription"}};
    for (const auto& [folder, list] : lists) {
        auto text = files::readFile(kData / list);
        if (!text) continue;
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            const auto open = line.rfind('(');
            const auto close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::string words = line.substr(0, open);
            for (const char* tag : {"<s>", "</s>"}) {
                for (auto at = words.find(tag); at != std::string::npos; at = words.find(tag)) words.erase(at, std::strlen(tag));
            }
            out.push_back({kData / folder / (line.substr(open + 1, close - open - 1) + ".wav"), words});
        }
    }
    return out;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::unique_ptr<PocketSphinxDecoder> loadOrSkip(benchmark::State& state) {
    auto decoder = PocketSphinxDecoder::load(PocketSphinxDecoder::kDefaultModelDirectory);
    if (!decoder) state.SkipWithError(decoder.message().c_str());
    return decoder ? std::move(decoder.value()) : nullptr;
}

void BM_ModelLoad(benchmark::State& state) {
    const double before = peakMegabytes();
    for (auto _ : state) {
        auto decoder = loadOrSkip(state);
        benchmark::DoNotOptimize(decoder.get());
    }
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["peak_growth_MB"] = peakMegabytes() - before;
}
BENCHMARK(BM_ModelLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void decodeClip(benchmark::State& state, const std::vector<std::int16_t>& samples) {
    auto decoder = loadOrSkip(state);
    if (!decoder) return;
    const auto clip = conditioned(samples);
    double decoded = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto text = decoder->decode(clip);
        decoded += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(text);
    }
    const double audio = static_cast<double>(clip.size()) / kRate;
    state.counters["audio_s"] = audio;
    state.counters["real_time_factor"] = decoded / static_cast<double>(state.iterations()) / audio;
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_DecodeGoForward(benchmark::State& state) { decodeClip(state, samplesOf(kData / "goforward.raw")); }
BENCHMARK(BM_DecodeGoForward)->Unit(benchmark::kMillisecond)->Iterations(5);

// The recordings with reference text, one after another until a minute is full.
std::vector<std::int16_t> minuteOfSpeech() {
    std::vector<std::int16_t> out;
    const auto recordings = references();
    while (out.size() < 60 * static_cast<std::size_t>(kRate) && !recordings.empty()) {
        for (const auto& r : recordings) {
            auto s = samplesOf(r.file);
            out.insert(out.end(), s.begin(), s.end());
        }
    }
    out.resize(std::min(out.size(), 60 * static_cast<std::size_t>(kRate)));
    return out;
}

void BM_Decode60s(benchmark::State& state) { decodeClip(state, minuteOfSpeech()); }
BENCHMARK(BM_Decode60s)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WordErrorRate(benchmark::State& state) {
    auto decoder = loadOrSkip(state);
    if (!decoder) return;
    const auto recordings = references();
    std::size_t errors = 0;
    std::size_t words = 0;
    for (auto _ : state) {
        errors = 0;
        words = 0;
        for (const auto& r : recordings) {
            auto text = decoder->decode(conditioned(samplesOf(r.file)));
            const auto reference = wordsOf(r.text);
            errors += editDistance(reference, wordsOf(text ? *text : std::string()));
            words += reference.size();
        }
    }
    state.counters["recordings"] = static_cast<double>(recordings.size());
    state.counters["reference_words"] = static_cast<double>(words);
    state.counters["WER_percent"] = words ? 100.0 * static_cast<double>(errors) / static_cast<double>(words) : 0;
}
BENCHMARK(BM_WordErrorRate)->Unit(benchmark::kMillisecond)->Iterations(1);

// 10 s of speech streamed in 100 ms chunks at the microphone's pace; the time measured is the
// release: the last chunk and the finish, up to the final text on the main queue.
void BM_StreamReleaseToFinalText(benchmark::State& state) {
    ThreadExecutor executor;
    auto engine = OfflineEngine::make({executor, PocketSphinxDecoder::kDefaultModelDirectory, {}});
    std::vector<std::int16_t> speech = samplesOf(kData / "librivox/sense_and_sensibility_01_austen_64kb-0870.wav");
    auto more = samplesOf(kData / "librivox/sense_and_sensibility_01_austen_64kb-0880.wav");
    speech.insert(speech.end(), more.begin(), more.end());
    speech.resize(std::min(speech.size(), static_cast<std::size_t>(10 * kRate)));
    const std::string_view bytes(reinterpret_cast<const char*>(speech.data()), speech.size() * 2);
    constexpr std::size_t kChunk = 3200;
    engine->preload();
    std::size_t updates = 0;
    std::string final;
    for (auto _ : state) {
        state.PauseTiming();
        auto stream = engine->startStream({}, [&updates](const LiveSpeechUpdate&) { ++updates; });
        std::size_t at = 0;
        for (; at + kChunk < bytes.size(); at += kChunk) {
            stream->appendPCM(bytes.substr(at, kChunk));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        state.ResumeTiming();
        stream->appendPCM(bytes.substr(at));
        stream->finish([&](Result<std::string> r) {
            final = r ? *r : r.message();
            executor.runLoop().quit();
        });
        executor.runLoop().run();
    }
    // Updates reach the main queue while it runs; count the ones delivered by the end.
    executor.runLoop().runUntilIdle();
    state.counters["audio_s"] = static_cast<double>(speech.size()) / kRate;
    state.counters["partials_per_run"] = static_cast<double>(updates) / static_cast<double>(state.iterations());
    state.SetLabel(final);
}
BENCHMARK(BM_StreamReleaseToFinalText)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace murmurly::speech
