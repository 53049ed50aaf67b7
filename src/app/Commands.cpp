#include "app/Commands.h"

#include <ostream>

#include "settings/Config.h"

namespace murmurly::app {

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"--help", "", "show this help", runHelp},
        {"--version", "", "print the version", runVersion},
        {"enhance", "IN.wav OUT.wav", "condition a clip as before transcription; print the note", runEnhance},
        {"transcribe", "FILE.wav [--model ID]", "transcribe a clip with the configured engine and keys", runTranscribe},
        {"dictate", "FILE.wav [--copy]", "a whole dictation on a clip: transcribe, clean, polish, rules, history; print the text", runDictate},
        {"clean", "[--rules] [--cjk-spacing]", "clean up a transcript from standard input (fillers, stutters, capitals)", runClean},
        {"polish", "[--strong] [--context TEXT]", "rewrite a transcript from standard input with the AI polish; print the text to use and the note", runPolish},
        {"rules", "[list | add FROM TO [--case-sensitive] | remove FROM]", "list or change the replacement rules", runRules},
        {"models", "", "list the speech models, their service, and whether its key or model files are present", runModels},
        {"ste", "[--single-line]", "rewrite a text from standard input in Simplified Technical English; print the text to use and the note", runSte},
        {"words", "[list | add WORD... | remove WORD | suggest \"LINE OF WORK\"]", "list or change the personal dictionary, or ask for words for a line of work", runWords},
        {"account", "[status | sign-in | sign-out]", "the sync account: show it, sign in through the browser, or sign out", runAccount},
        {"sync", "", "one sync pass now; print what was downloaded, uploaded or merged", runSync},
    };
    return table;
}

const Command* findCommand(const std::string& name) {
    for (const auto& c : commands()) {
        if (name == c.name) return &c;
    }
    if (name == "-h" || name == "help") return findCommand("--help");
    if (name == "-V" || name == "version") return findCommand("--version");
    return nullptr;
}

std::unique_ptr<platform::NetworkRuntime> startNetworkCommand(const char* name, CommandIO& io) {
    auto runtime = platform::NetworkRuntime::make();
    if (!runtime) {
        io.err << name << ": networking is not available in this build\n";
        return nullptr;
    }
    if (!Config::hasShared()) {
        Config::Options options;
        options.mainQueue = &runtime->executor().main();
        Config::installShared(std::make_unique<Config>(std::move(options)));
    }
    return runtime;
}

}  // namespace murmurly::app
