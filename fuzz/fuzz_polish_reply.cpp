// The chat-completions reply of a polish request, any status and body: reading it never throws
// and gives an answer (trimmed, never blank), an error (never blank), or neither; and whatever it
// held, the text that would be pasted is the transcript itself unless the guard accepted the
// answer, with the note that says which. The first byte picks the HTTP status, the rest is the body.
#include <exception>

#include "FuzzCheck.h"
#include "base/Json.h"
#include "base/Unicode.h"
#include "text/Polish.h"

using murmurly::Polish;
namespace unicode = murmurly::unicode;
namespace json = murmurly::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    murmurly::platform::HttpResponse response;
    response.status = 100 + data[0] * 2;
    response.body = std::string(murmurly::fuzz::bytes(data + 1, size - 1));

    murmurly::PolishRequest request;
    request.text = "So the build is, you know, broken again and nobody knows why";
    request.key = "or-key";
    request.model = Polish::kDefaultModel;
    request.dictionary = {"Murmurly"};

    try {
        const Polish::Reply reply = Polish::readReply(response);
        FUZZ_REQUIRE(!(reply.answer && reply.error));
        if (reply.answer) {
            FUZZ_REQUIRE(!reply.answer->empty());
            FUZZ_REQUIRE(*reply.answer == unicode::trimWhitespaceAndNewlines(*reply.answer));
        }
        if (reply.error) FUZZ_REQUIRE(!reply.error->empty());
        const auto parsed = json::parse(response.body);
        if (!parsed || !parsed->is_object()) FUZZ_REQUIRE(reply.error && *reply.error == "bad response from OpenRouter");

        for (const auto strength : {Polish::Strength::light, Polish::Strength::strong}) {
            const murmurly::PolishOutcome outcome = Polish::finish(request, strength, reply);
            const bool polished = outcome.note && outcome.note->starts_with("Polished via ");
            if (!polished) FUZZ_REQUIRE(outcome.text == request.text);
            if (outcome.text != request.text) {
                FUZZ_REQUIRE(reply.answer && Polish::accept(request.text, *reply.answer, true, strength, {}, {"murmurly"}));
            }
            if (!reply.answer) FUZZ_REQUIRE(outcome.note && outcome.note->starts_with("Polish skipped: "));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        FUZZ_REQUIRE(false);
    }
    return 0;
}
