#pragma once
// The rewrite into Simplified Technical English, as pure functions: its prompt, its request (the
// polish request with its own size limits), the tidying of an answer and the guard that decides
// whether the answer is still a rewrite of what was said — not an answer to it, a lecture on the
// rules or a translation. PolishClient::steRewrite runs the request.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "platform/HttpClient.h"
#include "text/Polish.h"

namespace murmurly {

struct STERequest {
    std::string text;
    std::optional<std::string> key;
    std::string model;
    bool allowNewlines = true;
    double timeout = 30.0;
};

// The rewrite when it was accepted (it may equal the input), else none; the note is one log line.
struct STEOutcome {
    std::optional<std::string> text;
    std::string note;
    std::size_t answerCharacters = 0;  // of the answer, accepted or not (the log names its size only)
};

class STERewrite {
public:
    static constexpr const char* kDefaultModel = "deepseek/deepseek-v4-flash-0731";
    static constexpr const char* kSingleLineNote =
        "\n\nThe result goes into a single-line field. Return one line: no numbered list and no line breaks.";
    // The commands wait this long: an STE answer is longer than a polish and written from scratch.
    static constexpr double kTimeout = 30.0;
    static constexpr std::size_t kMinTokens = 512;
    static constexpr std::size_t kMaxTokens = 8000;

    static std::string_view systemPrompt();
    // The prompt, with the single-line note when line breaks are not allowed.
    static std::string prompt(bool allowNewlines);

    static Result<platform::HttpRequest> makeRequest(const std::string& baseURL, const STERequest& request);
    // The outcome of a reply (tidying and the guard run here).
    static STEOutcome finish(const STERequest& request, const Polish::Reply& reply);

    // Lines without trailing whitespace, joined with line feeds, the whole trimmed.
    static std::string tidy(std::string_view answer);
    static bool accept(std::string_view original, std::string_view candidate, bool allowNewlines);
    // Numbers, identifiers, paths, file and host names: what a rewrite must carry over verbatim.
    static std::vector<std::string> protectedTokens(std::string_view text);
    // The share of kana and CJK ideographs among them and ASCII letters; 0 for text with neither.
    static double ideographShare(std::string_view text);
    // The rewrite framed by the whitespace around the text it replaces.
    static std::string replacement(std::string_view original, std::string_view rewritten);
};

}  // namespace murmurly
