// The sway key monitor against a stand-in for sway's IPC socket (a thread of this test serving
// the socket's framing): the press and release bindings become one press and one release, other
// bindings are ignored, a lost connection releases a held key and is retried, and a configuration
// without the bindings tells the user what to add.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/SwayKeyMonitor.h"
#include "test_support/TempDir.h"

namespace murmurly::platform {
namespace {

constexpr const char* kBoundConfig =
    "bindsym --no-repeat Pause nop murmurly-press\\nbindsym --release Pause nop murmurly-release\\n";

bool runUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Answers GET_CONFIG with `config` and SUBSCRIBE with success, and keeps the subscribers to send
// them binding events.
class SwayStandIn {
public:
    SwayStandIn(std::string path, std::string config) : path_(std::move(path)), config_(std::move(config)) { listen(); }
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
        subscribers_.clear();
        ::unlink(path_.c_str());
    }
    void binding(const std::string& command) {
        const std::string json = R"({"change":"run","binding":{"command":")" + command + R"(","symbol":"Pause"}})";
        const QByteArray frame = sway::frame(sway::kBindingEvent, QByteArray::fromStdString(json));
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : subscribers_) (void)!::write(fd, frame.constData(), static_cast<size_t>(frame.size()));
    }
    std::size_t subscriberCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return subscribers_.size();
    }

private:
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
                const QByteArray reply =
                    sway::frame(type, QByteArray::fromStdString(R"({"config":")" + config_ + R"("})"));
                (void)!::write(fd, reply.constData(), static_cast<size_t>(reply.size()));
                ::close(fd);
            } else if (type == sway::kSubscribe) {
                const QByteArray reply = sway::frame(type, R"({"success":true})");
                (void)!::write(fd, reply.constData(), static_cast<size_t>(reply.size()));
                std::lock_guard<std::mutex> lock(mutex_);
                subscribers_.push_back(fd);
            } else {
                ::close(fd);
            }
        }
    }

    std::string path_;
    std::string config_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> subscribers_;
};

class SwayKeyMonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "sway_key_monitor_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
    }
    std::string socketPath() const { return (dir_.path() / "sway-ipc.sock").string(); }
    bool logged(const std::string& part) const {
        for (const auto& l : log_) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }

    test::TempDir dir_;
    std::vector<std::string> log_;
    std::vector<std::string> told_;
    std::vector<KeyEvent> events_;
    LogFn logFn_ = [this](const std::string& l) { log_.push_back(l); };
};

TEST_F(SwayKeyMonitorTest, TheTwoBindingsAreOnePressAndOneReleaseAndALostSwayReleasesTheKey) {
    SwayStandIn sway(socketPath(), kBoundConfig);
    SwayKeyMonitor monitor(socketPath(), logFn_, [this](const std::string& m) { told_.push_back(m); });
    ASSERT_TRUE(monitor.start([this](const KeyEvent& e) { events_.push_back(e); }));
    EXPECT_EQ(monitor.dictationKeyName(), "Pause");
    EXPECT_TRUE(told_.empty());
    ASSERT_TRUE(runUntil([&] { return sway.subscriberCount() == 1; }));

    sway.binding("nop murmurly-press");
    sway.binding("nop murmurly-press");  // a second press without a release is the same press
    sway.binding("exec foot");           // someone else's binding
    sway.binding("nop murmurly-release");
    ASSERT_TRUE(runUntil([&] { return events_.size() >= 2; }));
    runUntil([] { return false; }, 100);
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_TRUE(events_[0].key == KeyEvent::Key::Dictation && events_[0].down);
    EXPECT_TRUE(events_[1].key == KeyEvent::Key::Dictation && !events_[1].down);
    EXPECT_GE(events_[1].timestamp, events_[0].timestamp);
    EXPECT_FALSE(monitor.isDictationKeyDown());

    // sway goes away while the key is held: the hold ends, the loss is said once, and the monitor
    // comes back when sway does.
    sway.binding("nop murmurly-press");
    ASSERT_TRUE(runUntil([&] { return monitor.isDictationKeyDown(); }));
    sway.shutDown();
    ASSERT_TRUE(runUntil([&] { return events_.size() == 4; }));
    EXPECT_FALSE(events_[3].down);
    EXPECT_TRUE(logged("lost sway's IPC connection"));
    sway.listen();
    ASSERT_TRUE(runUntil([&] { return sway.subscriberCount() == 1; }, 5000)) << "never reconnected";
    sway.binding("nop murmurly-press");
    ASSERT_TRUE(runUntil([&] { return events_.size() == 5; }));
    EXPECT_TRUE(events_[4].down);
    monitor.stop();
}

TEST_F(SwayKeyMonitorTest, AConfigWithoutTheBindingsTellsTheUserWhatToAdd) {
    SwayStandIn sway(socketPath(), "bindsym Mod4+Return exec foot\\n");
    SwayKeyMonitor monitor(socketPath(), logFn_, [this](const std::string& m) { told_.push_back(m); });
    EXPECT_TRUE(monitor.start([this](const KeyEvent& e) { events_.push_back(e); }));
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("bindsym"), std::string::npos);
    EXPECT_TRUE(logged("bindsym --no-repeat Pause nop murmurly-press"));
    monitor.stop();
}

TEST_F(SwayKeyMonitorTest, NoSwayAtTheSocketIsAFailedStartWithAMessage) {
    SwayKeyMonitor monitor(socketPath(), logFn_, [this](const std::string& m) { told_.push_back(m); });
    EXPECT_FALSE(monitor.start([this](const KeyEvent& e) { events_.push_back(e); }));
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("murmurly toggle"), std::string::npos);
}

}  // namespace
}  // namespace murmurly::platform
