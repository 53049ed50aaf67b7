// `murmurly polish [--strong] [--context TEXT]`: the AI rewrite of a transcript read from standard
// input, with the configured key, model, dictionary and OpenRouter address — for scripts and for
// checking the guard against real models. Prints the text to use (the input itself when the
// rewrite was skipped or refused) and the note on standard error.

#include <iostream>
#include <iterator>
#include <ostream>

#include "app/Commands.h"
#include "app/TranscriptPipeline.h"
#include "base/Unicode.h"
#include "platform/NetworkRuntime.h"
#include "settings/Config.h"
#include "speech/SpeechEndpoints.h"
#include "text/Glossary.h"
#include "text/PolishClient.h"
#include "text/VocabularyStore.h"

namespace murmurly::app {

int runPolish(const std::vector<std::string>& args, CommandIO& io) {
    constexpr const char* kUsage = "usage: murmurly polish [--strong] [--context TEXT] < transcript\n";
    bool strong = false;
    std::optional<std::string> context;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--strong") {
            strong = true;
        } else if (args[i] == "--context" && i + 1 < args.size()) {
            context = args[++i];
        } else {
            io.err << kUsage;
            return 2;
        }
    }
    const std::string input((std::istreambuf_iterator<char>(io.in)), std::istreambuf_iterator<char>());
    const std::string transcript = unicode::trimWhitespaceAndNewlines(unicode::repairUtf8(input));

    auto runtime = startNetworkCommand("polish", io);
    if (!runtime) return 1;
    Config& config = Config::shared();

    PolishRequest request;
    request.text = transcript;
    request.key = config.apiKey();
    request.model = strong ? config.polishModelStrong() : config.polishModel();
    request.context = context;
    request.timeout = strong ? Polish::kOnDemandTimeout : TranscriptPipeline::kPolishTimeout;
    request.dictionary = Glossary::dictionaryWords();
    if (!request.key || request.key->empty()) io.err << "Polish skipped: no OpenRouter key is configured\n";

    PolishClient client({runtime->http(), runtime->executor().main(),
                         [&config] { return speech::SpeechEndpoints::fromConfig(config).openRouter; }});
    runtime->executor().main().post([&] {
        auto done = [&](PolishOutcome outcome) {
            io.out << outcome.text << "\n";
            io.out.flush();
            if (outcome.note) io.err << *outcome.note << "\n";
            runtime->quit(0);
        };
        if (strong) client.applyOnDemand(std::move(request), Polish::Strength::strong, done);
        else client.apply(std::move(request), done);
    });
    return runtime->run();
}

}  // namespace murmurly::app
