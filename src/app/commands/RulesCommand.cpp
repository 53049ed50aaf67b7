#include <ostream>

#include "app/Commands.h"
#include "settings/Config.h"
#include "text/ReplacementStore.h"

namespace murmurly::app {

namespace {

constexpr const char* kUsage =
    "usage: murmurly rules [list]\n"
    "       murmurly rules add FROM TO [--case-sensitive]\n"
    "       murmurly rules remove FROM\n";

}  // namespace

// murmurly rules — the replacement rules from a terminal, through the same store (and file) as the
// rules pane.
int runRules(const std::vector<std::string>& args, CommandIO& io) {
    const std::string verb = args.empty() ? "list" : args[0];
    auto& store = ReplacementStore::shared();
    if (verb == "list" && args.size() <= 1) {
        store.syncFromDisk();
        for (const auto& r : store.rules()) {
            io.out << r.from << " -> " << r.to;
            std::string flags;
            if (r.caseSensitive) flags += "case-sensitive";
            if (r.learned) flags += std::string(flags.empty() ? "" : ", ") + "learned";
            if (r.hits > 0) flags += std::string(flags.empty() ? "" : ", ") + std::to_string(r.hits) + " hits";
            if (!flags.empty()) io.out << "  (" << flags << ")";
            io.out << "\n";
        }
        return 0;
    }
    if (verb == "add" && (args.size() == 3 || (args.size() == 4 && args[3] == "--case-sensitive"))) {
        if (!store.upsert(args[1], args[2], false, args.size() == 4)) {
            io.err << "murmurly rules: nothing to add (empty, unchanged or already there)\n";
            return 1;
        }
        Config::shared().log("Replacement added: " + args[1] + " -> " + args[2]);
        return 0;
    }
    if (verb == "remove" && args.size() == 2) {
        store.syncFromDisk();
        auto rule = store.rule(args[1]);
        if (!rule) {
            io.err << "murmurly rules: no rule replaces \"" << args[1] << "\"\n";
            return 1;
        }
        store.remove(rule->id);
        return 0;
    }
    io.err << kUsage;
    return 2;
}

}  // namespace murmurly::app
