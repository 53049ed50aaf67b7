#pragma once
// Dictionary words for a line of work, from a language model (the dictionary pane's "Suggest").

#include <functional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace murmurly::ui {

class WordSuggestions {
public:
    // Runs once, posted to the main queue: the new words, or a failure with its message.
    using Done = std::function<void(Result<std::vector<std::string>>)>;
    virtual ~WordSuggestions() = default;
    // Words people in that line of work say and recognisers get wrong, none of `existing`.
    virtual void suggest(const std::string& work, const std::vector<std::string>& existing, Done done) = 0;
    // The service's display name in the pane's texts ("Gemini").
    virtual std::string sourceName() const = 0;
};

}  // namespace murmurly::ui
