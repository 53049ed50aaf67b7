// The STE rewrite's guard, its tidying and its reply handling on any text, valid UTF-8 or not.
// The input is the original, a line "====", the answer, "====", one flags byte (bit 0: line breaks
// allowed; the rest picks the HTTP status of the reply built from the answer). Nothing throws;
// tidying is idempotent; the protected tokens are distinct runs of the original; an accepted
// answer keeps every protected token of the original (one may go with a retraction), stays on
// one line where it must and is no longer than the guard allows; the rewrite framed by the
// original's white space leaves the original (repaired) unchanged when it is its own core; and
// the reply of a request yields a rewrite only when the guard accepted its tidied answer.
#include <exception>
#include <set>

#include "FuzzCheck.h"
#include "base/Json.h"
#include "base/Unicode.h"
#include "text/STERewrite.h"

using murmurly::Polish;
using murmurly::STERewrite;
namespace unicode = murmurly::unicode;
namespace json = murmurly::json;

namespace {

bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '/' || c == '-';
}

void checkTokens(std::string_view text) {
    const auto tokens = STERewrite::protectedTokens(text);
    std::set<std::string> distinct;
    for (const auto& token : tokens) {
        FUZZ_REQUIRE(!token.empty());
        FUZZ_REQUIRE(text.find(token) != std::string_view::npos);
        for (char c : token) FUZZ_REQUIRE(isTokenCharacter(c));
        FUZZ_REQUIRE(distinct.insert(token).second);
    }
}

void checkAccepted(std::string_view original, std::string_view candidate, bool allowNewlines) {
    if (!STERewrite::accept(original, candidate, allowNewlines)) return;
    const std::string answer = unicode::trimWhitespaceAndNewlines(candidate);
    FUZZ_REQUIRE(!answer.empty());
    if (!allowNewlines) FUZZ_REQUIRE(answer.find('\n') == std::string::npos);
    FUZZ_REQUIRE(unicode::characterCount(answer) <= 2 * unicode::characterCount(original) + 40);
    std::size_t missing = 0;
    for (const auto& token : STERewrite::protectedTokens(original))
        missing += answer.find(token) == std::string::npos ? 1 : 0;
    FUZZ_REQUIRE(missing <= (Polish::hasRetraction(original) ? 1u : 0u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto sections = murmurly::fuzz::split(murmurly::fuzz::bytes(data, size), "\n====\n");
    const std::string_view original = sections[0];
    const std::string_view answer = sections.size() > 1 ? sections[1] : std::string_view{};
    const std::uint8_t flags =
        sections.size() > 2 && !sections[2].empty() ? static_cast<std::uint8_t>(sections[2][0]) : 1;
    const bool allowNewlines = flags & 1;

    try {
        const std::string tidied = STERewrite::tidy(answer);
        FUZZ_REQUIRE(STERewrite::tidy(tidied) == tidied);

        checkTokens(original);
        checkTokens(answer);
        for (const std::string_view text : {original, answer}) {
            const double share = STERewrite::ideographShare(text);
            FUZZ_REQUIRE(share >= 0.0 && share <= 1.0);
        }
        checkAccepted(original, answer, allowNewlines);
        checkAccepted(original, tidied, allowNewlines);
        // The original as its own answer (the "already plain STE" case).
        checkAccepted(original, original, allowNewlines);

        const std::string core = unicode::trimWhitespaceAndNewlines(original);
        if (!core.empty()) FUZZ_REQUIRE(STERewrite::replacement(original, core) == unicode::repairUtf8(original));
        const std::string framed = STERewrite::replacement(original, answer);
        FUZZ_REQUIRE(framed.find(answer) != std::string::npos);

        // The reply of a request for the original, the answer being the reply's body or the
        // content of a well-formed reply.
        murmurly::STERequest request;
        request.text = std::string(original);
        request.key = "or-key";
        request.model = STERewrite::kDefaultModel;
        request.allowNewlines = allowNewlines;
        murmurly::platform::HttpResponse raw;
        raw.status = 100 + (flags >> 1) * 4;
        raw.body = std::string(answer);
        murmurly::platform::HttpResponse wrapped;
        wrapped.status = 200;
        wrapped.body = json::compact(json::Json{
            {"choices", json::Json::array({json::Json{{"message", {{"content", unicode::repairUtf8(answer)}}}}})}});
        for (const auto& response : {raw, wrapped}) {
            const Polish::Reply reply = Polish::readReply(response);
            const murmurly::STEOutcome outcome = STERewrite::finish(request, reply);
            FUZZ_REQUIRE(!outcome.note.empty());
            if (!outcome.text) continue;
            FUZZ_REQUIRE(reply.answer && !reply.error);
            FUZZ_REQUIRE(*outcome.text == STERewrite::tidy(*reply.answer));
            FUZZ_REQUIRE(STERewrite::accept(request.text, *outcome.text, allowNewlines));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        FUZZ_REQUIRE(false);
    }
    return 0;
}
