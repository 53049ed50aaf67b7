#pragma once
// Corrections the watcher saw but would not learn, newest first, so that the rules pane can offer
// them to be added by hand. Held in memory only: the pairs come from the user's own fields and
// the list is not worth keeping past a run.
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Dates.h"
#include "base/NotificationCenter.h"

namespace murmurly {

struct SkippedLearn {
    dates::WallTime date;
    std::string from;
    std::string to;
    std::string reason;

    bool operator==(const SkippedLearn&) const = default;
};

class SkippedStore {
public:
    static constexpr std::size_t cap = 20;

    struct Options {
        NotificationCenter* notifications = nullptr;  // none: changes are not announced
        std::function<dates::WallTime()> now;         // defaults to the system clock
    };

    SkippedStore();
    explicit SkippedStore(Options options);

    // The app installs the shared list at start-up (with notifications); without one, a list
    // that announces nothing is created on first use.
    static SkippedStore& shared();
    static void installShared(std::unique_ptr<SkippedStore> store);

    const std::vector<SkippedLearn>& entries() const { return entries_; }

    // The pair moves to the front (dated now), once; the oldest beyond `cap` are dropped.
    void record(std::string_view from, std::string_view to, std::string_view reason);
    void remove(std::string_view from, std::string_view to);

private:
    void announce();

    Options options_;
    std::vector<SkippedLearn> entries_;
};

}  // namespace murmurly
