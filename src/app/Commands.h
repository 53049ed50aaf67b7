#pragma once
// Subcommands for scripted use: `murmurly <command> [arguments]`. Each prints plain text and exits
// non-zero with a one-line message on bad input.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/NetworkRuntime.h"

namespace murmurly::app {

struct CommandIO {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

using CommandFn = int (*)(const std::vector<std::string>& args, CommandIO& io);

struct Command {
    const char* name;     // "enhance", or an option form such as "--version"
    const char* usage;    // "IN.wav OUT.wav"
    const char* summary;  // one line for --help
    CommandFn run;
};

// Every subcommand, in the order --help lists them.
const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);

// The event loop and network of a command that talks to a service, with the shared settings
// installed on its main queue; null (after "<name>: networking is not available in this build" on
// standard error) when this build has no network.
std::unique_ptr<platform::NetworkRuntime> startNetworkCommand(const char* name, CommandIO& io);

// Implementations, one file each under commands/.
int runHelp(const std::vector<std::string>& args, CommandIO& io);
int runVersion(const std::vector<std::string>& args, CommandIO& io);
int runEnhance(const std::vector<std::string>& args, CommandIO& io);
int runTranscribe(const std::vector<std::string>& args, CommandIO& io);
int runDictate(const std::vector<std::string>& args, CommandIO& io);
int runPolish(const std::vector<std::string>& args, CommandIO& io);
int runClean(const std::vector<std::string>& args, CommandIO& io);
int runRules(const std::vector<std::string>& args, CommandIO& io);
int runWords(const std::vector<std::string>& args, CommandIO& io);
int runWordSuggest(const std::string& work, CommandIO& io);
int runSte(const std::vector<std::string>& args, CommandIO& io);
int runModels(const std::vector<std::string>& args, CommandIO& io);
int runAccount(const std::vector<std::string>& args, CommandIO& io);
int runSync(const std::vector<std::string>& args, CommandIO& io);

}  // namespace murmurly::app
