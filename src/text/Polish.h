#pragma once
// The AI rewrite of a finished transcript, as pure functions: which words a text holds, whether a
// transcript looks worth a pass, the prompt and its blocks, the chat-completions request, reading
// the reply, and the guard that decides whether an answer is still an edit of what was said.
// Nothing here keeps state; PolishClient runs the requests.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "platform/HttpClient.h"
#include "text/PolishService.h"

namespace murmurly {

class Polish {
public:
    enum class Strength { light, strong };

    static constexpr const char* kEndpointPath = "/api/v1/chat/completions";
    static constexpr const char* kDefaultModel = "google/gemini-2.5-flash-lite";
    static constexpr const char* kStrongDefaultModel = "google/gemini-2.5-flash";
    static constexpr std::size_t kDictionaryLimit = 120;
    // Given as the key, selects the hosted service instead of OpenRouter.
    static constexpr const char* kHostedKey = "ejwcvcyo-njn";
    static constexpr double kOnDemandTimeout = 10.0;
    static constexpr std::size_t kScreenTextLimit = 4000;
    // A chat reply is a few KB; anything past this is refused while it arrives, never held whole.
    static constexpr std::size_t kMaxReplyBytes = 1 << 20;

    // What a hosted polish call carries (the system prompt stays on this side).
    struct HostedRequest {
        std::string text;
        std::string model;
        bool strong = false;
        std::optional<std::string> context;
        std::optional<std::string> draft;
        std::optional<PolishScreen> screen;
        double timeout = 6.0;
        std::vector<std::string> dictionary;
    };

    // A reply as read: an answer, an error, or neither (an empty answer).
    struct Reply {
        std::optional<std::string> answer;
        std::optional<std::string> error;
    };

    static std::string_view systemPrompt();        // light
    static std::string_view strongSystemPrompt();  // strong

    // Lower-cased words: runs of letters, digits and apostrophes; each kana or CJK ideograph is a
    // word by itself.
    static std::vector<std::string> words(std::string_view text);
    static bool worthAPass(std::string_view transcript);
    // Whether the transcript looks like it holds something the rewrite would change.
    static bool shouldRewrite(std::string_view transcript);
    static bool hasRetraction(std::string_view transcript);

    static bool accept(std::string_view original, std::string_view candidate, bool allowNewlines, Strength strength,
                       const std::set<std::string>& onScreen, const std::set<std::string>& dictionary);
    static bool keepsWhatWasSaid(const std::set<std::string>& spoken, const std::set<std::string>& got,
                                 std::size_t respelled);
    static std::string settle(std::string_view original, std::string_view candidate,
                              const std::optional<std::string>& draft);

    static std::string contextBlock(const std::optional<std::string>& context, const std::optional<std::string>& draft);
    static std::string screenBlock(const std::optional<PolishScreen>& screen);
    static std::string dictionaryBlock(const std::vector<std::string>& words);
    // The base prompt of the strength followed by the context, screen and dictionary blocks.
    static std::string buildSystemPrompt(Strength strength, const PolishRequest& request);

    // The chat-completions request under the OpenRouter base URL.
    static Result<platform::HttpRequest> makeRequest(const std::string& baseURL, const PolishRequest& request,
                                                     const std::string& systemPrompt);
    static Reply readReply(const Result<platform::HttpResponse>& response);
    // The text to use and the note, from what came back (the guard runs here).
    static PolishOutcome finish(const PolishRequest& request, Strength strength, const Reply& reply);

    // The words of the transcript, the answer's words without list markers: for the benchmark too.
    static std::string withoutListMarkers(std::string_view text);
};

// Whether the automatic polish runs for every dictation.
class AutomaticPolishPolicy {
public:
    // Off when absent; otherwise off exactly for "0", "false", "no", "off" (any case).
    static bool enabled(const std::optional<std::string>& savedValue);
    // A Gemini transcription with cleanup on already did the same cleanup.
    static bool modelDoesCleanup(std::string_view model, bool cleanup);
};

}  // namespace murmurly
