// The replies of OpenRouter, Gemini and the user's own server (which answers in OpenRouter's
// form): any status and body end in a transcript or an error value with a message (never blank),
// never an exception; a JSON "error" with a non-blank message is what the user sees.
#include "FuzzCheck.h"
#include "base/Json.h"
#include "base/Unicode.h"
#include "speech/TranscriptionRequests.h"

namespace speech = murmurly::speech;
namespace json = murmurly::json;

namespace {

void check(const murmurly::platform::HttpResponse& response, const speech::TranscriptParser& parser) {
    auto result = speech::handleTranscriptionReply(response, "the service", parser);
    if (result) return;
    FUZZ_REQUIRE(!result.message().empty());
    // A message the service sent in an "error" object is passed on as it is.
    auto parsed = json::parse(response.body);
    if (!parsed || !parsed->is_object()) return;
    if (const json::Json* error = json::getObject(*parsed, "error")) {
        auto message = json::getString(*error, "message");
        if (message && !murmurly::unicode::trimWhitespaceAndNewlines(*message).empty())
            FUZZ_REQUIRE(result.message() == *message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the HTTP status, the rest is the body.
    murmurly::platform::HttpResponse response;
    response.status = 100 + data[0] * 2;
    response.body = std::string(murmurly::fuzz::bytes(data + 1, size - 1));
    check(response, speech::openRouterTranscript);
    check(response, [](const json::Json& reply) { return speech::geminiTranscript(reply, [](const std::string&) {}); });
    return 0;
}
