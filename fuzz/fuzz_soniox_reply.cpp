// Soniox replies, one per line as they arrive on the socket (the file transcription reads the
// same token replies): a bad reply is an error value and leaves the transcript as it was; a good
// one only ever adds to the finalised text, and the tokens spell out the text.
#include "FuzzCheck.h"
#include "speech/Soniox.h"

namespace Soniox = murmurly::speech::Soniox;

namespace {

std::string spelled(const std::vector<Soniox::Token>& tokens) {
    std::string out;
    for (const auto& token : tokens) out += token.text;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Soniox::Transcript transcript;
    for (std::string_view reply : murmurly::fuzz::split(murmurly::fuzz::bytes(data, size), "\n")) {
        const Soniox::Update before = transcript.update();
        auto finished = transcript.consume(reply);
        const Soniox::Update after = transcript.update();
        if (!finished) {
            FUZZ_REQUIRE(!finished.message().empty());
            FUZZ_REQUIRE(after == before);
            continue;
        }
        FUZZ_REQUIRE(after.finalized.starts_with(before.finalized));
        FUZZ_REQUIRE(spelled(transcript.finalTokens) == transcript.finalized);
        FUZZ_REQUIRE(spelled(transcript.provisionalTokens) == transcript.provisional);
        FUZZ_REQUIRE(after.text() == transcript.finalized + transcript.provisional);
        if (finished.value()) FUZZ_REQUIRE(transcript.provisional.empty());
    }
    return 0;
}
