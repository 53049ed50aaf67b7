// The sway key monitor against a stand-in for sway's IPC socket (a thread of this test serving
// the socket's framing): the press and release bindings become one press and one release, other
// bindings are ignored, a lost connection releases a held key and is retried, and a configuration
// without the bindings tells the user what to add.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/SwayStandIn.h"
#include "platform/linux/wayland/PostedReturns.h"
#include "platform/linux/wayland/SwayKeyMonitor.h"
#include "test_support/TempDir.h"

namespace murmurly::platform {
namespace {

using standin::runUntil;
using standin::SwayStandIn;

constexpr const char* kBoundConfig =
    "bindsym --no-repeat Pause nop murmurly-press\\nbindsym --release Pause nop murmurly-release\\n";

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

// Return comes from an optional release binding (which leaves the key to the window): one press
// of Return for the core, the dictation key untouched, the app's own Return marked as such; the
// launch log says whether it is bound.
TEST_F(SwayKeyMonitorTest, TheReturnBindingIsAReturnPressAndTheLogSaysWhetherItIsBound) {
    {
        SwayStandIn sway(socketPath(), std::string(kBoundConfig) + "bindsym --release Return nop murmurly-return\\n");
        SwayKeyMonitor monitor(socketPath(), logFn_, [this](const std::string& m) { told_.push_back(m); });
        ASSERT_TRUE(monitor.start([this](const KeyEvent& e) { events_.push_back(e); }));
        EXPECT_TRUE(logged("Return during a dictation is seen through sway's release binding"));
        ASSERT_TRUE(runUntil([&] { return sway.subscriberCount() == 1; }));
        sway.binding("nop murmurly-press");
        sway.binding("nop murmurly-return");
        ASSERT_TRUE(runUntil([&] { return events_.size() >= 2; }));
        EXPECT_TRUE(events_[0].key == KeyEvent::Key::Dictation && events_[0].down);
        EXPECT_TRUE(events_[1].key == KeyEvent::Key::Return && events_[1].down && !events_[1].isRepeat);
        EXPECT_TRUE(monitor.isDictationKeyDown()) << "Return is not the dictation key's release";
        for (std::size_t i = 2; i < events_.size(); ++i) EXPECT_NE(events_[i].key, KeyEvent::Key::Dictation);
        monitor.stop();
    }
    // The app's own Return (its virtual keyboard noted it) runs the same binding: it is reported as
    // synthetic, once; a note no binding answered lapses.
    {
        events_.clear();
        auto own = std::make_shared<PostedReturns>();
        SwayStandIn sway(socketPath(), std::string(kBoundConfig) + "bindsym --release Return nop murmurly-return\\n");
        SwayKeyMonitor monitor(socketPath(), logFn_, nullptr, own);
        ASSERT_TRUE(monitor.start([this](const KeyEvent& e) { events_.push_back(e); }));
        ASSERT_TRUE(runUntil([&] { return sway.subscriberCount() == 1; }));
        own->posted();
        sway.binding("nop murmurly-return");
        sway.binding("nop murmurly-return");
        own->posted(PostedReturns::Clock::now() - 2 * PostedReturns::kLapse);
        sway.binding("nop murmurly-return");
        ASSERT_TRUE(runUntil([&] { return events_.size() == 6; }));
        EXPECT_TRUE(events_[0].key == KeyEvent::Key::Return && events_[0].down && events_[0].synthetic);
        EXPECT_TRUE(events_[2].key == KeyEvent::Key::Return && events_[2].down && !events_[2].synthetic);
        EXPECT_TRUE(events_[4].key == KeyEvent::Key::Return && events_[4].down && !events_[4].synthetic);
        monitor.stop();
    }
    log_.clear();
    SwayStandIn sway(socketPath(), kBoundConfig);
    SwayKeyMonitor monitor(socketPath(), logFn_, [this](const std::string& m) { told_.push_back(m); });
    ASSERT_TRUE(monitor.start([this](const KeyEvent& e) { events_.push_back(e); }));
    EXPECT_TRUE(logged("add: bindsym --release Return nop murmurly-return"));
    EXPECT_TRUE(told_.empty()) << "an optional line is no reason for the HUD";
    monitor.stop();
}

// sway's IPC shows the loaded file only: the bindings in a file it includes are read from there.
TEST_F(SwayKeyMonitorTest, BindingsInAnIncludedFileAreFollowedWithoutTellingTheUserToAddThem) {
    const auto folder = dir_.path() / "sway";
    std::filesystem::create_directories(folder / "config.d");
    std::ofstream(folder / "config.d" / "murmurly") << "bindsym --no-repeat F9 nop murmurly-press\n"
                                                       "bindsym --release F9 nop murmurly-release\n";
    SwayStandIn sway(socketPath(), "bindsym Mod4+Return exec foot\\ninclude config.d/*\\n", (folder / "config").string());
    SwayKeyMonitor monitor(socketPath(), logFn_, [this](const std::string& m) { told_.push_back(m); });
    ASSERT_TRUE(monitor.start([this](const KeyEvent& e) { events_.push_back(e); }));
    EXPECT_EQ(monitor.dictationKeyName(), "F9");
    EXPECT_TRUE(told_.empty()) << told_.front();
    EXPECT_FALSE(logged("add to your sway config"));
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
