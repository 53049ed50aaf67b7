#include <ostream>

#include "app/Commands.h"
#include "settings/Config.h"

namespace murmurly::app {

int runHelp(const std::vector<std::string>&, CommandIO& io) {
    io.out << "Murmurly " << Config::appVersion() << " — push-to-talk dictation\n\n"
           << "Usage:\n"
           << "  murmurly                      start the app (tray icon; hold the dictation key to dictate)\n"
           << "  murmurly --background         start at login; exits at once when already running\n"
           << "  murmurly --settings PANE      start (or show the running copy) with a settings pane\n";
    for (const auto& c : commands()) {
        std::string line = std::string("  murmurly ") + c.name;
        if (*c.usage) line += std::string(" ") + c.usage;
        if (line.size() < 32) line.resize(32, ' ');
        else line += "  ";
        io.out << line << c.summary << "\n";
    }
    io.out << "\nSettings live in $HUSHNOTE_HOME, else ~/.config/hushnote (file .env).\n";
    return 0;
}

int runVersion(const std::vector<std::string>&, CommandIO& io) {
    io.out << "murmurly " << Config::appVersion() << "\n";
    return 0;
}

}  // namespace murmurly::app
