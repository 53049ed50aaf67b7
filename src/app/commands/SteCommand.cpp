// `murmurly ste [--single-line]`: the rewrite into Simplified Technical English of a text read from
// standard input, with the configured key, STE model and OpenRouter address — for scripts and for
// checking the guard against real models. Prints the text to use (the input itself when the
// rewrite was skipped or refused) and the note on standard error.

#include <iterator>
#include <ostream>

#include "app/Commands.h"
#include "base/Unicode.h"
#include "platform/NetworkRuntime.h"
#include "settings/Config.h"
#include "speech/SpeechEndpoints.h"
#include "text/PolishClient.h"

namespace murmurly::app {

int runSte(const std::vector<std::string>& args, CommandIO& io) {
    bool singleLine = false;
    for (const auto& arg : args) {
        if (arg != "--single-line") {
            io.err << "usage: murmurly ste [--single-line] < text\n";
            return 2;
        }
        singleLine = true;
    }
    const std::string input((std::istreambuf_iterator<char>(io.in)), std::istreambuf_iterator<char>());
    const std::string text = unicode::trimWhitespaceAndNewlines(unicode::repairUtf8(input));

    auto runtime = startNetworkCommand("ste", io);
    if (!runtime) return 1;
    Config& config = Config::shared();
    const auto key = config.apiKey();
    if (!key || key->empty()) {
        io.out << text << "\n";
        io.err << "STE needs an OpenRouter key \xE2\x80\x94 Settings \xE2\x86\x92 General \xE2\x86\x92 Polish\n";
        return 0;
    }

    STERequest request{text, key, config.steModel(), !singleLine, STERewrite::kTimeout};
    PolishClient client({runtime->http(), runtime->executor().main(),
                         [&config] { return speech::SpeechEndpoints::fromConfig(config).openRouter; }});
    runtime->executor().main().post([&] {
        client.steRewrite(request, [&](STEOutcome outcome) {
            io.out << outcome.text.value_or(text) << "\n";
            io.out.flush();
            io.err << outcome.note << "\n";
            runtime->quit(0);
        });
    });
    return runtime->run();
}

}  // namespace murmurly::app
