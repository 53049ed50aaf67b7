#include <gtest/gtest.h>

#include "WavTestUtil.h"
#include "audio/SonioxWAVHeader.h"
#include "audio/WavFile.h"

namespace murmurly {
namespace {

using namespace murmurly::testing;

TEST(WavFile, WritesTheCanonicalHeaderByteForByte) {
    const std::vector<std::int16_t> samples = {1, -2, 32767, -32768};
    const std::string wav = WavFile::write(samples, 16000);
    const std::string expected = std::string("RIFF") + std::string("\x2c\x00\x00\x00", 4) + "WAVEfmt " +
                                 std::string("\x10\x00\x00\x00\x01\x00\x01\x00", 8) +
                                 std::string("\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00", 12) + "data" +
                                 std::string("\x08\x00\x00\x00", 4) +
                                 std::string("\x01\x00\xfe\xff\xff\x7f\x00\x80", 8);
    EXPECT_EQ(wav, expected);
    EXPECT_EQ(WavFile::header(16000, 0).size(), WavFile::kHeaderSize);

    auto back = WavFile::readPcm16Mono(wav);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->samples, samples);
    EXPECT_EQ(back->sampleRate, 16000u);
}

TEST(WavFile, ReadsPcm16MonoOnlyAndNeverPastTheEnd) {
    const std::string data4 = sampleBytes({10, 20, 30, 40});
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::int16_t> samples;  // empty: rejected
    };
    const std::vector<Case> cases = {
        {"plain", pcm16Wav({10, 20, 30, 40}), {10, 20, 30, 40}},
        {"stereo", riff(chunk("fmt ", fmtBody(1, 2, 16000, 16)) + chunk("data", data4)), {}},
        {"8-bit", riff(chunk("fmt ", fmtBody(1, 1, 16000, 8)) + chunk("data", data4)), {}},
        {"24-bit", riff(chunk("fmt ", fmtBody(1, 1, 16000, 24)) + chunk("data", data4)), {}},
        {"float", riff(chunk("fmt ", fmtBody(3, 1, 16000, 32)) + chunk("data", data4)), {}},
        {"not riff", "RIFX" + pcm16Wav({1, 2}).substr(4), {}},
        {"no data", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16))), {}},
        {"no fmt", riff(chunk("data", data4)), {}},
        {"one data byte", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", "\x01")), {}},
        {"short fmt chunk", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16).substr(0, 14)) + chunk("data", data4)), {}},
        {"fmt body cut off by the end", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16).substr(0, 10), 16)), {}},
        // Odd-sized chunks are padded; the walk must land on the next id.
        {"odd chunk before fmt",
         riff(chunk("LIST", "abc") + chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", data4)),
         {10, 20, 30, 40}},
        {"fmt after data", riff(chunk("data", data4) + chunk("fmt ", fmtBody(1, 1, 16000, 16))), {10, 20, 30, 40}},
        {"a later fmt replaces the verdict",
         riff(chunk("fmt ", fmtBody(1, 2, 16000, 16)) + chunk("fmt ", fmtBody(1, 1, 16000, 16)) +
              chunk("data", data4)),
         {10, 20, 30, 40}},
        {"data claims more than present",
         riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", data4, 0xfffffff0u)),
         {10, 20, 30, 40}},
        {"odd final byte ignored", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", data4 + "\x7f")),
         {10, 20, 30, 40}},
        {"a chunk size near 4 GiB does not wrap",
         riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("JUNK", "xx", 0xffffffffu) + chunk("data", data4)),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pcm = WavFile::readPcm16Mono(c.bytes);
        if (c.samples.empty()) {
            EXPECT_FALSE(pcm);
        } else {
            ASSERT_TRUE(pcm);
            EXPECT_EQ(pcm->samples, c.samples);
        }
        // Every prefix of every case must be safe to read.
        for (std::size_t n = 0; n < c.bytes.size(); ++n) {
            (void)WavFile::readPcm16Mono(std::string_view(c.bytes).substr(0, n));
            (void)SonioxWAVHeader::parse(std::string_view(c.bytes).substr(0, n));
        }
    }
}

TEST(SonioxWAVHeader, FindsTheDataOrSaysWhyNot) {
    const std::string good = pcm16Wav({1, 2, 3, 4});
    enum Expect { Header, NeedMore, Fails };
    struct Case {
        const char* name;
        std::string bytes;
        Expect expect;
        std::int64_t offset = 0;
        std::int64_t size = 0;
        const char* message = "";
    };
    const std::vector<Case> cases = {
        {"whole file", good, Header, 44, 8},
        {"first 11 bytes", good.substr(0, 11), NeedMore},
        {"first 20 bytes", good.substr(0, 20), NeedMore},
        {"fmt body cut short", good.substr(0, 30), NeedMore},
        {"only up to data id", good.substr(0, 40), NeedMore},
        {"header only", good.substr(0, 44), Header, 44, 8},
        {"not a wav", std::string("RIFF\x04\x00\x00\x00WAVX", 12), Fails, 0, 0, SonioxWAVHeader::kNotWav},
        {"44.1 kHz", riff(chunk("fmt ", fmtBody(1, 1, 44100, 16)) + chunk("data", "")), Fails, 0, 0,
         SonioxWAVHeader::kNeeds16kMono},
        {"44.1 kHz without data yet", riff(chunk("fmt ", fmtBody(1, 1, 44100, 16))), NeedMore},
        {"stereo", riff(chunk("fmt ", fmtBody(1, 2, 16000, 16)) + chunk("data", "")), Fails, 0, 0,
         SonioxWAVHeader::kNeeds16kMono},
        {"block align 4", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16, 4)) + chunk("data", "")), Fails, 0, 0,
         SonioxWAVHeader::kNeeds16kMono},
        {"data before fmt", riff(chunk("data", "ab") + chunk("fmt ", fmtBody(1, 1, 16000, 16))), Fails, 0, 0,
         SonioxWAVHeader::kNeeds16kMono},
        {"fmt too small", riff(chunk("fmt ", "0123456789ab") + chunk("data", "")), Fails, 0, 0,
         SonioxWAVHeader::kInvalidFormat},
        {"empty data", riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", "")), Header, 44, 0},
        {"a LIST chunk first",
         riff(chunk("LIST", "abc") + chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", "", 320000)), Header,
         56, 320000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = SonioxWAVHeader::parse(c.bytes);
        switch (c.expect) {
            case Header:
                ASSERT_TRUE(r.ok());
                ASSERT_TRUE(r->has_value());
                EXPECT_EQ((*r)->audioOffset, c.offset);
                EXPECT_EQ((*r)->audioBytes, c.size);
                break;
            case NeedMore:
                ASSERT_TRUE(r.ok()) << r.message();
                EXPECT_FALSE(r->has_value());
                break;
            case Fails:
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(r.message(), c.message);
                break;
        }
    }
}

}  // namespace
}  // namespace murmurly
