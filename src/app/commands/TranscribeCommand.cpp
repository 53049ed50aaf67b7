// `murmurly transcribe FILE.wav [--model ID]`: the file transcription the app runs for a finished
// clip, with the configured keys and hosts; prints the transcript, or the engine's message and
// exits non-zero.

#include <ostream>

#include "app/Commands.h"
#include "platform/NetworkRuntime.h"
#include "settings/Config.h"
#include "speech/FileTranscription.h"

namespace murmurly::app {

int runTranscribe(const std::vector<std::string>& args, CommandIO& io) {
    std::string file;
    std::optional<std::string> model;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--model") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                io.err << "transcribe: --model needs a model id\n";
                return 2;
            }
            model = args[++i];
        } else if (file.empty()) {
            file = args[i];
        } else {
            io.err << "usage: murmurly transcribe FILE.wav [--model ID]\n";
            return 2;
        }
    }
    if (file.empty()) {
        io.err << "usage: murmurly transcribe FILE.wav [--model ID]\n";
        return 2;
    }
    auto runtime = startNetworkCommand("transcribe", io);
    if (!runtime) return 1;
    Config& config = Config::shared();

    speech::FileTranscription transcription({config, runtime->executor(), runtime->http(), runtime->sockets(),
                                             [&config](const std::string& line) { config.log(line); },
                                             {}, {}, {}, {}, {}});
    const std::string chosen = model.value_or(config.model());
    int code = 1;
    runtime->executor().main().post([&] {
        transcription.transcribe(file, chosen, [&](Result<std::string> result) {
            if (result) {
                io.out << *result << "\n";
                code = 0;
            } else {
                io.err << result.message() << "\n";
                code = 1;
            }
            io.out.flush();
            runtime->quit(code);
        });
    });
    runtime->run();
    return code;
}

}  // namespace murmurly::app
