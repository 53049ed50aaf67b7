// iFlytek frames: any bytes decode to a reply or nothing. A frame's result travels as Base64 JSON;
// a part that is not itself a frame is wrapped as one, so the fuzzer reaches the inner parser, and
// the segment read through the frame is the one read from the inner JSON. The credentials field
// reads back from what it writes.
#include "FuzzCheck.h"
#include "base/Crypto.h"
#include "base/Json.h"
#include "speech/Xfyun.h"

namespace Xfyun = murmurly::speech::Xfyun;
namespace json = murmurly::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = murmurly::fuzz::bytes(data, size);
    Xfyun::Assembler assembler;
    for (std::string_view part : murmurly::fuzz::split(input, "\n")) {
        if (!part.empty() && part.front() == '{') {
            if (auto reply = Xfyun::decode(part); reply && reply->segment) assembler.add(*reply->segment);
            continue;
        }
        const json::Json frame = {{"header", {{"code", 0}, {"status", 1}}},
                                  {"payload", {{"result", {{"text", murmurly::crypto::base64(part)}}}}}};
        auto reply = Xfyun::decode(json::compact(frame));
        FUZZ_REQUIRE(reply.has_value() && reply->code == 0);
        auto inner = json::parse(part);
        const std::optional<Xfyun::Segment> direct = inner ? Xfyun::segment(*inner) : std::nullopt;
        FUZZ_REQUIRE(reply->segment == direct);
        if (reply->segment) {
            const Xfyun::Segment& segment = *reply->segment;
            assembler.add(segment);
            // The newest segment is always part of the text.
            FUZZ_REQUIRE(assembler.parts.at(segment.sn) == segment.text);
            if (segment.replaceRange) FUZZ_REQUIRE(segment.replaceRange->first <= segment.replaceRange->second);
        }
    }
    (void)assembler.text();
    (void)assembler.isEmpty();

    if (auto credentials = Xfyun::parseCredentials(input)) {
        auto again = Xfyun::parseCredentials(Xfyun::joined(*credentials));
        FUZZ_REQUIRE(again && again->appId == credentials->appId && again->apiKey == credentials->apiKey &&
                     again->apiSecret == credentials->apiSecret);
    }
    return 0;
}
