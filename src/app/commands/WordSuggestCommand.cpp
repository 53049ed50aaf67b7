// `murmurly words suggest "LINE OF WORK"`: dictionary words for a line of work from the language
// model (through the hosted service when the signed-in account's plan does the language work),
// one a line, without adding them (pipe the ones you want to `murmurly words add`). Saves the line
// of work under "WORK", as the dictionary pane does.

#include <ostream>

#include "app/Commands.h"
#include "app/WordSuggestionRoute.h"
#include "cloud/CloudAccount.h"
#include "hosted/Pro.h"
#include "platform/NetworkRuntime.h"
#include "settings/Config.h"
#include "text/VocabularyStore.h"

namespace murmurly::app {

int runWordSuggest(const std::string& work, CommandIO& io) {
    auto runtime = startNetworkCommand("words", io);
    if (!runtime) return 1;
    Config& config = Config::shared();
    std::vector<std::string> existing;
    if (VocabularyStore::shared().reload())
        for (const auto& word : VocabularyStore::shared().words()) existing.push_back(word.text);

    // Signed in, the hosted service may do this work: its description is fetched first.
    std::shared_ptr<Pro> pro;
    if (auto account = CloudAccount::load(config.dir())) {
        pro = Pro::make({runtime->executor(), runtime->http(), [&config] { return config.syncURL(); },
                         [token = account->token]() -> std::optional<std::string> { return token; }, nullptr,
                         [](const std::string& line) { Config::shared().log(line); }});
    }
    WordSuggestionRoute route({config, runtime->http(), runtime->executor().main(), pro.get()});
    int status = 0;
    auto ask = [&] {
        route.suggest(work, existing, [&](Result<std::vector<std::string>> outcome) {
            if (!outcome.ok()) {
                io.err << outcome.message() << "\n";
                status = 1;
            } else {
                for (const auto& word : outcome.value()) io.out << word << "\n";
            }
            io.out.flush();
            runtime->quit(status);
        });
    };
    runtime->executor().main().post([&] {
        if (pro) pro->refresh(ask);
        else ask();
    });
    return runtime->run();
}

}  // namespace murmurly::app
