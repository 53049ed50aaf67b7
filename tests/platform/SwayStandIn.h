#pragma once
// A stand-in for sway's IPC socket, served by a thread of the test with sway's framing: it
// answers GET_CONFIG, GET_VERSION (the loaded configuration file) and GET_TREE (counted; it can
// also hang as a busy sway would), keeps the subscribers, and sends them the events the test asks
// for.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/wayland/SwayIpc.h"

namespace murmurly::platform::standin {

inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SwayStandIn {
public:
    // `config`: the text GET_CONFIG answers, already escaped for a JSON string; `configFile`: the
    // file GET_VERSION names as loaded.
    SwayStandIn(std::string path, std::string config, std::string configFile = {})
        : path_(std::move(path)), config_(std::move(config)), configFile_(std::move(configFile)) {
        listen();
    }
    ~SwayStandIn() { shutDown(); }

    void listen() {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        ::unlink(path_.c_str());
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 8);
        stopping_ = false;
        thread_ = std::thread([this] { serve(); });
    }
    // Closes every connection and the socket, as a sway that went away.
    void shutDown() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : subscribers_) ::close(fd);
        for (int fd : unanswered_) ::close(fd);
        subscribers_.clear();
        unanswered_.clear();
        ::unlink(path_.c_str());
    }
    void event(std::uint32_t type, const std::string& json) {
        const QByteArray frame = sway::frame(type, QByteArray::fromStdString(json));
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : subscribers_) (void)!::write(fd, frame.constData(), static_cast<size_t>(frame.size()));
    }
    void binding(const std::string& command) {
        event(sway::kBindingEvent, R"({"change":"run","binding":{"command":")" + command + R"(","symbol":"Pause"}})");
    }
    std::size_t subscriberCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return subscribers_.size();
    }
    // What GET_TREE answers (JSON); an empty text: no answer at all, the connection left open.
    void setTree(const std::string& json) {
        std::lock_guard<std::mutex> lock(mutex_);
        tree_ = json;
    }
    std::atomic<int> treeRequests{0};

private:
    void reply(int fd, std::uint32_t type, const std::string& json) {
        const QByteArray frame = sway::frame(type, QByteArray::fromStdString(json));
        (void)!::write(fd, frame.constData(), static_cast<size_t>(frame.size()));
    }
    void serve() {
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            char header[14];
            if (::recv(fd, header, sizeof header, MSG_WAITALL) != sizeof header) {
                ::close(fd);
                continue;
            }
            std::uint32_t length = 0, type = 0;
            std::memcpy(&length, header + 6, 4);
            std::memcpy(&type, header + 10, 4);
            std::string payload(length, '\0');
            if (length) ::recv(fd, payload.data(), length, MSG_WAITALL);
            if (type == sway::kGetConfig) {
                reply(fd, type, R"({"config":")" + config_ + R"("})");
                ::close(fd);
            } else if (type == sway::kGetVersion) {
                reply(fd, type, R"({"major":1,"minor":7,"loaded_config_file_name":")" + configFile_ + R"("})");
                ::close(fd);
            } else if (type == sway::kGetTree) {
                ++treeRequests;
                std::lock_guard<std::mutex> lock(mutex_);
                if (tree_.empty()) {
                    unanswered_.push_back(fd);
                } else {
                    reply(fd, type, tree_);
                    ::close(fd);
                }
            } else if (type == sway::kSubscribe) {
                reply(fd, type, R"({"success":true})");
                std::lock_guard<std::mutex> lock(mutex_);
                subscribers_.push_back(fd);
            } else {
                ::close(fd);
            }
        }
    }

    std::string path_;
    std::string config_;
    std::string configFile_;
    std::string tree_ = "{}";
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> subscribers_;
    std::vector<int> unanswered_;
};

}  // namespace murmurly::platform::standin
