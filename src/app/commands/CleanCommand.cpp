#include <iterator>
#include <ostream>
#include <sstream>

#include "app/Commands.h"
#include "base/Files.h"
#include "settings/Config.h"
#include "text/ReplacementStore.h"
#include "text/TextFilters.h"

namespace murmurly::app {

// murmurly clean [--rules] [--cjk-spacing] — standard input through the cleanup chain to standard
// output, optionally followed by the user's replacement rules (read only: hit counts are not
// touched) and the Chinese/Latin spacing, in the order a dictation gets them.
int runClean(const std::vector<std::string>& args, CommandIO& io) {
    bool rules = false;
    bool spacing = false;
    for (const auto& a : args) {
        if (a == "--rules") {
            rules = true;
        } else if (a == "--cjk-spacing") {
            spacing = true;
        } else {
            io.err << "usage: murmurly clean [--rules] [--cjk-spacing] < transcript\n";
            return 2;
        }
    }
    const std::string input((std::istreambuf_iterator<char>(io.in)), std::istreambuf_iterator<char>());
    std::string text = TextFilters::cleanTranscript(input);
    if (rules) {
        std::vector<ReplacementRule> list;
        if (auto content = files::readFile(Config::shared().rulesURL())) {
            if (auto decoded = ReplacementStore::decode(*content, std::chrono::system_clock::now())) {
                list = std::move(decoded.value());
            }
        }
        text = ReplacementStore::applyRules(list, text).text;
    }
    if (spacing) text = TextFilters::spaceBetweenHanAndLatin(text);
    io.out << text << "\n";
    return 0;
}

}  // namespace murmurly::app
