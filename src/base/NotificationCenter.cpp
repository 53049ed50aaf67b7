#include "base/NotificationCenter.h"

#include <atomic>
#include <vector>

namespace murmurly {

struct NotificationRegistry {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<NotificationCenter::Observer>>> observers;
};

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

NotificationCenter::Token::~Token() { reset(); }

void NotificationCenter::Token::reset() {
    if (auto registry = registry_.lock(); registry && id_ != 0) {
        std::lock_guard lock(registry->mutex);
        registry->observers.erase(id_);
    }
    registry_.reset();
    id_ = 0;
}

NotificationCenter::NotificationCenter(Queue& mainQueue)
    : main_(mainQueue), registry_(std::make_shared<NotificationRegistry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(registry_->mutex);
    auto id = registry_->nextId++;
    registry_->observers.emplace(id, std::make_pair(name, std::make_shared<Observer>(std::move(observer))));
    return Token(registry_, id);
}

void NotificationCenter::post(const std::string& name, nlohmann::json info) {
    std::weak_ptr<NotificationRegistry> weak = registry_;
    main_.post([weak, note = Notification{name, std::move(info)}] {
        auto registry = weak.lock();
        if (!registry) return;
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> targets;
        {
            std::lock_guard lock(registry->mutex);
            for (auto& [id, entry] : registry->observers) {
                if (entry.first == note.name) targets.emplace_back(id, entry.second);
            }
        }
        for (auto& [id, observer] : targets) {
            // An observer removed by an earlier observer of the same post is not called.
            {
                std::lock_guard lock(registry->mutex);
                if (!registry->observers.count(id)) continue;
            }
            (*observer)(note);
        }
    });
}

namespace {
std::atomic<NotificationCenter*> sharedCenter{nullptr};
}

NotificationCenter& NotificationCenter::shared() { return *sharedCenter.load(); }
void NotificationCenter::setShared(NotificationCenter* center) { sharedCenter = center; }

}  // namespace murmurly
