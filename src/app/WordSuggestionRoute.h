#pragma once
// Where the dictionary's word suggestions come from: the hosted service when it does the language
// work for the signed-in account (no key of the user's own needed), else the language model
// through OpenRouter with the user's key. Either way the answer is cleaned the same way (nothing
// the dictionary has, nothing that could not be a word) and the line of work is saved under
// "WORK". Used by the dictionary pane and by `murmurly words suggest`.
//
// Threads: call on the main queue; `done` runs once, posted to the main queue.

#include <functional>
#include <string>
#include <vector>

#include "base/Executor.h"
#include "base/Result.h"
#include "hosted/Pro.h"
#include "platform/HttpClient.h"
#include "settings/Config.h"

namespace murmurly {

class WordSuggestionRoute {
public:
    static constexpr const char* kNoKey = "Suggestions use your OpenRouter key \xE2\x80\x94 add one in General";

    struct Services {
        Config& config;
        platform::HttpClient& http;
        Queue& main;
        Pro* pro = nullptr;  // none: OpenRouter only
    };
    using Done = std::function<void(Result<std::vector<std::string>>)>;

    explicit WordSuggestionRoute(Services services) : s_(services) {}

    bool hosted() const { return s_.pro && s_.pro->coversLanguage(); }
    void suggest(const std::string& work, const std::vector<std::string>& existing, Done done);
    // The service named in the pane's texts.
    std::string sourceName() const { return hosted() ? "Murmurly Pro" : "OpenRouter"; }

private:
    Services s_;
};

}  // namespace murmurly
