#include "app/WordSuggestionRoute.h"

#include "speech/SpeechEndpoints.h"
#include "text/WordSuggester.h"

namespace murmurly {

void WordSuggestionRoute::suggest(const std::string& work, const std::vector<std::string>& existing, Done done) {
    if (hosted()) {
        s_.config.set("WORK", work);
        s_.pro->suggest(work, existing, [existing, done](ProResult<std::vector<std::string>> result) {
            if (auto* failure = std::get_if<ProFailure>(&result)) return done(Error{failure->message});
            // The service's words are held to the same rules as the model's own answer.
            auto words = WordSuggester::filter(std::get<std::vector<std::string>>(result), existing);
            if (words.empty()) return done(Error{WordSuggester::kNothingNew});
            done(std::move(words));
        });
        return;
    }
    const auto key = s_.config.apiKey();
    if (!key || key->empty()) {
        s_.main.post([done] { done(Error{kNoKey}); });
        return;
    }
    s_.config.set("WORK", work);
    const WordSuggester::Services services{s_.http, s_.main, speech::SpeechEndpoints::fromConfig(s_.config).openRouter};
    WordSuggester::suggest(services, work, existing, *key, s_.config.wordsModel(), [done](WordSuggester::Outcome outcome) {
        if (auto* failure = std::get_if<WordSuggester::Failure>(&outcome)) return done(Error{failure->message});
        done(std::move(std::get<std::vector<std::string>>(outcome)));
    });
}

}  // namespace murmurly
