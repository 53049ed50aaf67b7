#include "text/SkippedStore.h"

#include <algorithm>
#include <chrono>

namespace murmurly {

namespace {

std::unique_ptr<SkippedStore>& sharedStore() {
    static std::unique_ptr<SkippedStore> store;
    return store;
}

}  // namespace

SkippedStore::SkippedStore() : SkippedStore(Options{}) {}

SkippedStore::SkippedStore(Options options) : options_(std::move(options)) {
    if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

SkippedStore& SkippedStore::shared() {
    auto& store = sharedStore();
    if (!store) store = std::make_unique<SkippedStore>();
    return *store;
}

void SkippedStore::installShared(std::unique_ptr<SkippedStore> store) { sharedStore() = std::move(store); }

void SkippedStore::record(std::string_view from, std::string_view to, std::string_view reason) {
    std::erase_if(entries_, [&](const SkippedLearn& e) { return e.from == from && e.to == to; });
    entries_.insert(entries_.begin(),
                    SkippedLearn{options_.now(), std::string(from), std::string(to), std::string(reason)});
    if (entries_.size() > cap) entries_.resize(cap);
    announce();
}

void SkippedStore::remove(std::string_view from, std::string_view to) {
    std::erase_if(entries_, [&](const SkippedLearn& e) { return e.from == from && e.to == to; });
    announce();
}

void SkippedStore::announce() {
    if (options_.notifications) options_.notifications->post(notifications::skippedChanged);
}

}  // namespace murmurly
