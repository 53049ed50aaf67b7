#include <algorithm>
#include <ostream>
#include <set>

#include "app/Commands.h"
#include "base/Unicode.h"
#include "text/VocabularyStore.h"

namespace murmurly::app {

namespace {

constexpr const char* kUsage =
    "usage: murmurly words [list]\n"
    "       murmurly words add WORD...\n"
    "       murmurly words remove WORD\n"
    "       murmurly words suggest \"LINE OF WORK\"\n";

}  // namespace

// murmurly words — the personal dictionary from a terminal, through the same file as the
// dictionary pane (newest first).
int runWords(const std::vector<std::string>& args, CommandIO& io) {
    const std::string verb = args.empty() ? "list" : args[0];
    auto& store = VocabularyStore::shared();
    if (verb == "list" && args.size() <= 1) {
        if (auto loaded = store.reload(); !loaded) {
            io.err << "murmurly words: " << loaded.message() << "\n";
            return 1;
        }
        for (const auto& w : store.words()) io.out << w.text << (w.autoAdded ? "  (learned)" : "") << "\n";
        return 0;
    }
    if (verb == "suggest" && args.size() == 2) return runWordSuggest(args[1], io);
    if (verb == "add" && args.size() >= 2) {
        int failures = 0;
        for (std::size_t k = 1; k < args.size(); ++k) {
            if (auto added = store.add(args[k]); !added) {
                io.err << "murmurly words: " << args[k] << ": " << added.message() << "\n";
                ++failures;
            }
        }
        return failures == 0 ? 0 : 1;
    }
    if (verb == "remove" && args.size() == 2) {
        if (auto loaded = store.reload(); !loaded) {
            io.err << "murmurly words: " << loaded.message() << "\n";
            return 1;
        }
        const std::string wanted = unicode::toLower(unicode::trimWhitespaceAndNewlines(args[1]));
        std::set<std::string> ids;
        for (const auto& w : store.words()) {
            if (unicode::toLower(w.text) == wanted) ids.insert(w.id);
        }
        if (ids.empty()) {
            io.err << "murmurly words: \"" << args[1] << "\" is not in your dictionary\n";
            return 1;
        }
        if (auto removed = store.remove(ids); !removed) {
            io.err << "murmurly words: " << removed.message() << "\n";
            return 1;
        }
        return 0;
    }
    io.err << kUsage;
    return 2;
}

}  // namespace murmurly::app
