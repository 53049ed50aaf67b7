// `murmurly words suggest "LINE OF WORK"`: dictionary words for a line of work from the language
// model, one a line, without adding them (pipe the ones you want to `murmurly words add`). Saves the
// line of work under "WORK", as the dictionary pane does.

#include <ostream>

#include "app/Commands.h"
#include "platform/NetworkRuntime.h"
#include "settings/Config.h"
#include "speech/SpeechEndpoints.h"
#include "text/VocabularyStore.h"
#include "text/WordSuggester.h"

namespace murmurly::app {

int runWordSuggest(const std::string& work, CommandIO& io) {
    auto runtime = platform::NetworkRuntime::make();
    if (!runtime) {
        io.err << "words: networking is not available in this build\n";
        return 1;
    }
    if (!Config::hasShared()) {
        Config::Options options;
        options.mainQueue = &runtime->executor().main();
        Config::installShared(std::make_unique<Config>(std::move(options)));
    }
    Config& config = Config::shared();
    const auto key = config.apiKey();
    if (!key || key->empty()) {
        io.err << "Suggestions use your OpenRouter key \xE2\x80\x94 add one in General\n";
        return 1;
    }
    config.set("WORK", work);
    std::vector<std::string> existing;
    if (VocabularyStore::shared().reload())
        for (const auto& word : VocabularyStore::shared().words()) existing.push_back(word.text);

    int status = 0;
    const WordSuggester::Services services{runtime->http(), runtime->executor().main(),
                                           speech::SpeechEndpoints::fromConfig(config).openRouter};
    runtime->executor().main().post([&] {
        WordSuggester::suggest(services, work, existing, *key, config.wordsModel(), [&](WordSuggester::Outcome outcome) {
            if (auto* failure = std::get_if<WordSuggester::Failure>(&outcome)) {
                io.err << failure->message << "\n";
                status = 1;
            } else {
                for (const auto& word : std::get<std::vector<std::string>>(outcome)) io.out << word << "\n";
            }
            io.out.flush();
            runtime->quit(status);
        });
    });
    return runtime->run();
}

}  // namespace murmurly::app
