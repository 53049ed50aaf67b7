#pragma once
// Dictionary words for a line of work: asks a language model (through OpenRouter's
// chat-completions endpoint, with the user's key) for up to 40 words people in that line of work
// say that speech recognisers get wrong, and cleans what comes back — nothing the dictionary
// already has, nothing that could not be a word.

#include <cstddef>
#include <functional>
#include <variant>
#include <string>
#include <string_view>
#include <vector>

#include "base/Executor.h"
#include "base/Result.h"
#include "platform/HttpClient.h"

namespace murmurly {

class WordSuggester {
public:
    static constexpr const char* kDefaultModel = "google/gemini-3.8-flash";
    static constexpr std::size_t kLimit = 40;
    static constexpr std::size_t kExistingInMessage = 200;
    static constexpr std::size_t kMaxWordLength = 60;
    static constexpr double kTimeout = 30.0;
    static constexpr const char* kNothingNew = "No new words came back. Try describing your work in more detail.";

    // The failure carries the message shown to the user.
    struct Failure {
        std::string message;
    };
    using Outcome = std::variant<std::vector<std::string>, Failure>;
    using Completion = std::function<void(Outcome)>;

    struct Services {
        platform::HttpClient& http;
        Queue& main;
        std::string openRouterBase;  // "https://openrouter.ai"
    };

    static std::string_view systemPrompt();
    // Completes once, posted on the main queue.
    static void suggest(const Services& services, const std::string& work, const std::vector<std::string>& existing,
                        const std::string& key, const std::string& model, Completion completion);

    static std::string userMessage(std::string_view work, const std::vector<std::string>& existing);
    static Result<platform::HttpRequest> makeRequest(const std::string& baseURL, std::string_view work,
                                                     const std::vector<std::string>& existing, const std::string& key,
                                                     const std::string& model);
    static Outcome readReply(const Result<platform::HttpResponse>& response, const std::vector<std::string>& existing);
    // The words of an answer: the JSON object between its first "{" and last "}".
    static std::vector<std::string> parse(std::string_view answer, const std::vector<std::string>& existing);
    static std::vector<std::string> filter(const std::vector<std::string>& candidates,
                                           const std::vector<std::string>& existing);
};

}  // namespace murmurly
