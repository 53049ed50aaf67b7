#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "WavTestUtil.h"
#include "audio/AudioEnhance.h"
#include "audio/WavFile.h"

namespace murmurly {
namespace {

using namespace murmurly::testing;

std::vector<std::int16_t> outputSamples(const AudioEnhance::Outcome& o) {
    auto pcm = WavFile::readPcm16Mono(o.data);
    EXPECT_TRUE(pcm);
    return pcm ? pcm->samples : std::vector<std::int16_t>{};
}

TEST(AudioEnhance, HighPassMatchesTheCookbookBiquad) {
    // Reference values computed by hand from the cookbook formulas (double precision).
    std::vector<double> x = {0.5, 0.5, -0.25, 1.0, 0.0, 0.0, 0.0, 0.0};
    AudioEnhance::highPass(x, 16000);
    const double at16k[] = {0.0, 0.0, -0.7335228594049197, 0.5215996157871934,
                            -0.478893066684449, -0.457415195591199, -0.436429068625527, -0.41593357716214124};
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], at16k[i], 1e-12) << i;

    std::vector<double> y = {0.5, 0.5, -0.25, 1.0, 0.0, 0.0, 0.0, 0.0};
    AudioEnhance::highPass(y, 1000);
    const double at1k[] = {0.0, 0.0, -0.524830737388481, 0.7134452673680373,
                           -0.38369771611360226, -0.15270907644114817, -0.010927057221896685, 0.06081941421314892};
    for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], at1k[i], 1e-12) << i;

    // A DC offset present from the start causes no step.
    std::vector<double> dc(100, 0.3);
    AudioEnhance::highPass(dc, 16000);
    for (double v : dc) EXPECT_NEAR(v, 0.0, 1e-12);

    // 160 Hz or less (not above twice the corner) leaves the signal alone; so does an empty array.
    std::vector<double> low = {0.5, -0.5, 0.25};
    AudioEnhance::highPass(low, 160);
    EXPECT_EQ(low, (std::vector<double>{0.5, -0.5, 0.25}));
    std::vector<double> none;
    AudioEnhance::highPass(none, 16000);
    EXPECT_TRUE(none.empty());
}

TEST(AudioEnhance, PassesThroughWhatItCannotOrNeedNotProcess) {
    const std::string stereo = riff(chunk("fmt ", fmtBody(1, 2, 16000, 16)) + chunk("data", std::string(6400, '\x10')));
    const std::string eightBit = riff(chunk("fmt ", fmtBody(1, 1, 16000, 8)) + chunk("data", std::string(6400, '\x10')));
    const std::string floatWav = riff(chunk("fmt ", fmtBody(3, 1, 16000, 32)) + chunk("data", std::string(6400, '\x10')));
    std::vector<std::int16_t> ramp(1599);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i * 7 % 2000 - 1000);
    struct Case {
        const char* name;
        std::string wav;
        const char* note;
    };
    const std::vector<Case> cases = {
        {"empty", "", "passthrough \xE2\x80\x94 not a 16-bit mono PCM wav"},
        {"header only", pcm16Wav({}), "passthrough \xE2\x80\x94 not a 16-bit mono PCM wav"},
        {"stereo", stereo, "passthrough \xE2\x80\x94 not a 16-bit mono PCM wav"},
        {"8-bit", eightBit, "passthrough \xE2\x80\x94 not a 16-bit mono PCM wav"},
        {"float", floatWav, "passthrough \xE2\x80\x94 not a 16-bit mono PCM wav"},
        {"truncated inside fmt", pcm16Wav(ramp).substr(0, 30), "passthrough \xE2\x80\x94 not a 16-bit mono PCM wav"},
        {"1599 samples", pcm16Wav(ramp), "passthrough \xE2\x80\x94 clip too short to measure"},
        {"silence", pcm16Wav(std::vector<std::int16_t>(16000, 0)), "passthrough \xE2\x80\x94 clip is silence"},
        // DC only: the high-pass turns it into silence.
        {"constant", pcm16Wav(std::vector<std::int16_t>(16000, 1234)), "passthrough \xE2\x80\x94 clip is silence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = AudioEnhance::enhance(c.wav);
        EXPECT_EQ(out.note, c.note);
        EXPECT_FALSE(out.changed);
        EXPECT_EQ(out.data, c.wav);
    }
}

TEST(AudioEnhance, ProcessesFrom1600SamplesAndMatchesAReferenceRun) {
    // 440 Hz tone over 30 Hz rumble and a DC offset; expected values from an independent
    // double-precision run of the same steps.
    std::vector<std::int16_t> s(1600);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / 16000;
        s[i] = static_cast<std::int16_t>(std::lround(3000 * std::sin(2 * std::numbers::pi * 440 * t) +
                                                     2000 * std::sin(2 * std::numbers::pi * 30 * t) + 500));
    }
    const auto out = AudioEnhance::enhance(pcm16Wav(s));
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(out.note, "high-pass 80 Hz, gain +3.8 dB (peak -20.0 dBFS)");
    ASSERT_EQ(out.data.size(), 44u + 3200u);
    EXPECT_EQ(out.data.substr(0, 44), WavFile::header(16000, 3200));
    const auto o = outputSamples(out);
    ASSERT_EQ(o.size(), 1600u);
    EXPECT_EQ(std::vector<std::int16_t>(o.begin(), o.begin() + 8),
              (std::vector<std::int16_t>{0, 813, 1567, 2242, 2817, 3280, 3616, 3819}));
    EXPECT_EQ(std::vector<std::int16_t>(o.begin() + 800, o.begin() + 808),
              (std::vector<std::int16_t>{960, 1714, 2412, 3032, 3554, 3964, 4251, 4405}));
    EXPECT_EQ(std::vector<std::int16_t>(o.end() - 4, o.end()), (std::vector<std::int16_t>{-1692, -946, -164, 629}));
    long long sum = 0, sumAbs = 0;
    for (auto v : o) {
        sum += v;
        sumAbs += std::abs(v);
    }
    EXPECT_EQ(sum, 4515);
    EXPECT_EQ(sumAbs, 4707883);
}

// At 100 Hz the filter is skipped, so the gain rules and the rounding can be checked exactly.
TEST(AudioEnhance, GainIsClampedAndRoundsHalfAwayFromZero) {
    // Loud: 0.1 / RMS is below 1, so the gain is 1.0 and the clip is still rewritten.
    std::vector<std::int16_t> loud(1600, 30000);
    for (std::size_t i = 0; i < loud.size(); i += 2) loud[i] = -30000;
    loud[0] = 16384;   // 16384 · 32767/32768 = 16383.5 → 16384
    loud[1] = -16384;  // → -16384 (not -16383)
    loud[2] = 32767;   // 32766.00003 → 32766
    loud[3] = -32768;  // → -32767
    auto out = AudioEnhance::enhance(pcm16Wav(loud, 100));
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(out.note, "high-pass 80 Hz, gain +0.0 dB (peak 0.0 dBFS)");
    auto o = outputSamples(out);
    ASSERT_EQ(o.size(), 1600u);
    EXPECT_EQ(o[0], 16384);
    EXPECT_EQ(o[1], -16384);
    EXPECT_EQ(o[2], 32766);
    EXPECT_EQ(o[3], -32767);
    EXPECT_EQ(o[4], -29999);  // -30000 · 32767/32768 = -29999.08
    EXPECT_EQ(o[5], 29999);
    EXPECT_EQ(WavFile::readPcm16Mono(out.data)->sampleRate, 100u);

    // Very quiet: the gain stops at 15.85 (+24.0 dB).
    std::vector<std::int16_t> quiet(1600, 10);
    for (std::size_t i = 0; i < quiet.size(); i += 2) quiet[i] = -10;
    out = AudioEnhance::enhance(pcm16Wav(quiet, 100));
    EXPECT_EQ(out.note, "high-pass 80 Hz, gain +24.0 dB (peak -70.3 dBFS)");
    o = outputSamples(out);
    EXPECT_EQ(o[0], -158);  // 15.85 · 10 · 32767/32768 = 158.495
    EXPECT_EQ(o[1], 158);

    // Peak-limited: one spike keeps the gain at 0.841 / peak although the RMS is low.
    std::vector<std::int16_t> spiky(1600, 100);
    spiky[800] = 16384;
    out = AudioEnhance::enhance(pcm16Wav(spiky, 100));
    EXPECT_EQ(out.note, "high-pass 80 Hz, gain +4.5 dB (peak -6.0 dBFS)");
    o = outputSamples(out);
    EXPECT_EQ(o[800], 27557);  // round(1.682 · 0.5 · 32767) = round(27557.05)
}

TEST(AudioEnhance, ReadsATruncatedDataChunkUpToTheEnd) {
    std::vector<std::int16_t> s(2000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i % 40 < 20) ? 8000 : -8000);
    const std::string lying = riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", sampleBytes(s), 1000000));
    auto parsed = AudioEnhance::parse(lying);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->samples.size(), 2000u);
    EXPECT_EQ(parsed->sampleRate, 16000.0);
    const auto out = AudioEnhance::enhance(lying);
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(outputSamples(out).size(), 2000u);

    // Cut the same file short by 1001 bytes: still read, odd byte dropped.
    const std::string cut = lying.substr(0, lying.size() - 1001);
    parsed = AudioEnhance::parse(cut);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->samples.size(), 1499u);
}

TEST(AudioEnhance, WriteStoresTheRateAsAnInteger) {
    const std::vector<std::int16_t> s = {5, -5};
    EXPECT_EQ(AudioEnhance::write(s, 16000.0), WavFile::write(s, 16000));
    EXPECT_EQ(AudioEnhance::write(s, 22050.9), WavFile::write(s, 22050));
}

}  // namespace
}  // namespace murmurly
