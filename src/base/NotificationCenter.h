#pragma once
// In-process notifications ("hushnote.settingsChanged", ...). Observers register with a token;
// posts are delivered on the main queue, so observers always run on the main thread even when
// the post comes from a background queue. Dropping the token removes the observer.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/Executor.h"

namespace murmurly {

struct Notification {
    std::string name;
    nlohmann::json info;  // optional payload, null when none
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    class Token {
    public:
        Token() = default;
        Token(Token&&) noexcept = default;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token();
        void reset();

    private:
        friend class NotificationCenter;
        Token(std::weak_ptr<struct NotificationRegistry> registry, std::uint64_t id)
            : registry_(std::move(registry)), id_(id) {}
        std::weak_ptr<struct NotificationRegistry> registry_;
        std::uint64_t id_ = 0;
    };

    explicit NotificationCenter(Queue& mainQueue);
    ~NotificationCenter();

    [[nodiscard]] Token addObserver(const std::string& name, Observer observer);
    // Delivers to every observer of `name` on the main queue (never synchronously).
    void post(const std::string& name, nlohmann::json info = nullptr);

    static NotificationCenter& shared();
    static void setShared(NotificationCenter* center);

private:
    Queue& main_;
    std::shared_ptr<struct NotificationRegistry> registry_;
};

// The stores' notification names.
namespace notifications {
inline constexpr const char* settingsChanged = "hushnote.settingsChanged";
inline constexpr const char* rulesChanged = "hushnote.rulesChanged";
inline constexpr const char* historyChanged = "hushnote.historyChanged";
inline constexpr const char* skippedChanged = "hushnote.skippedChanged";
inline constexpr const char* accountChanged = "hushnote.accountChanged";
inline constexpr const char* proChanged = "hushnote.proChanged";
}  // namespace notifications

}  // namespace murmurly
