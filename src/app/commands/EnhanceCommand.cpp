#include <ostream>

#include "app/Commands.h"
#include "audio/AudioEnhance.h"
#include "base/Files.h"

namespace murmurly::app {

// murmurly enhance IN.wav OUT.wav — the conditioning every clip gets before transcription, on a
// file: writes the result (the input unchanged when it passes through) and prints the note.
int runEnhance(const std::vector<std::string>& args, CommandIO& io) {
    if (args.size() != 2) {
        io.err << "usage: murmurly enhance IN.wav OUT.wav\n";
        return 2;
    }
    auto input = files::readFile(args[0]);
    if (!input) {
        io.err << "murmurly enhance: " << input.message() << "\n";
        return 1;
    }
    const auto outcome = AudioEnhance::enhance(*input);
    if (auto written = files::writeFileAtomically(args[1], outcome.data); !written) {
        io.err << "murmurly enhance: " << written.message() << "\n";
        return 1;
    }
    io.out << outcome.note << "\n";
    return 0;
}

}  // namespace murmurly::app
