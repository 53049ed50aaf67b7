// The dictation key from evdev without /dev/input: records fed to the decoder in pieces, the
// choice of keyboards from a folder and a table of device capabilities, and the monitor itself on
// a folder whose "devices" are FIFOs that a test writes `struct input_event` records into.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/wayland/EvdevKeyDecoder.h"
#include "platform/linux/wayland/EvdevKeyMonitor.h"
#include "platform/linux/wayland/EvdevKeyboards.h"
#include "test_support/TempDir.h"

namespace murmurly::platform {
namespace {

using Key = KeyEvent::Key;

std::string record(std::uint16_t type, std::uint16_t code, std::int32_t value, long usec = 0) {
    input_event e{};
    e.input_event_sec = 12;
    e.input_event_usec = usec;
    e.type = type;
    e.code = code;
    e.value = value;
    return std::string(reinterpret_cast<const char*>(&e), sizeof e);
}
std::string key(std::uint16_t code, std::int32_t value) { return record(EV_KEY, code, value) + record(EV_SYN, SYN_REPORT, 0); }

struct Seen {
    Key key;
    bool down;
    bool repeat;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen(const std::vector<KeyEvent>& events) {
    std::vector<Seen> out;
    for (const auto& e : events) out.push_back({e.key, e.down, e.isRepeat});
    return out;
}

// Whatever the reads cut the records into, the same events come out, and only the keys the
// controller cares about.
TEST(EvdevKeyDecoderTest, DecodesTheDictationKeyAndReturnFromRecordsCutAnywhere) {
    const std::string stream = record(EV_MSC, MSC_SCAN, 0x70000e4) + key(KEY_RIGHTCTRL, 1) + key(KEY_RIGHTCTRL, 2) +
                               key(KEY_A, 1) + key(KEY_A, 0) + key(KEY_ENTER, 1) + key(KEY_ENTER, 0) +
                               key(KEY_KPENTER, 1) + key(KEY_RIGHTCTRL, 0);
    const std::vector<Seen> expected = {{Key::Dictation, true, false}, {Key::Dictation, true, true},
                                        {Key::Return, true, false},    {Key::Return, false, false},
                                        {Key::KeypadEnter, true, false}, {Key::Dictation, false, false}};
    for (std::size_t piece : {stream.size(), sizeof(input_event), std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        EvdevKeyDecoder decoder(KEY_RIGHTCTRL);
        std::vector<KeyEvent> events;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            for (const auto& e : decoder.feed(stream.data() + at, std::min(piece, stream.size() - at))) events.push_back(e);
        }
        EXPECT_EQ(seen(events), expected);
        EXPECT_FALSE(decoder.dictationKeyDown());
        EXPECT_DOUBLE_EQ(events[0].timestamp, 12.0);
    }
}

TEST(EvdevKeyDecoderTest, TheAppsKeyNamesMapToEvdevCodes) {
    const std::map<std::string, std::optional<std::uint16_t>> cases = {
        {"Control_R", KEY_RIGHTCTRL}, {"Pause", KEY_PAUSE}, {"Scroll_Lock", KEY_SCROLLLOCK},
        {"Alt_R", KEY_RIGHTALT},      {"no such key", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(evdevCodeForKeyName(name), code) << name;
}

// Only the event nodes that report letters are keyboards; a node the user may not read is told
// apart from one that is not a keyboard.
TEST(EvdevKeyboardsTest, ChoosesTheNodesWithLetterKeysAndTellsWhenOneCannotBeRead) {
    test::TempDir dir;
    for (const char* name : {"event0", "event1", "event2", "event3", "event12", "mouse0", "eventx"})
        std::ofstream(dir.path() / name) << "";
    std::filesystem::create_directory(dir.path() / "by-id");
    const std::map<std::string, EvdevKeyboards::Probe> table = {
        {"event0", {EvdevKeyboards::Access::readable, {"Power Button", true, false}}},
        {"event1", {EvdevKeyboards::Access::readable, {"AT Translated Set 2 keyboard", true, true}}},
        {"event2", {EvdevKeyboards::Access::readable, {"Mouse", false, false}}},
        {"event3", {EvdevKeyboards::Access::gone, {}}},
        {"event12", {EvdevKeyboards::Access::readable, {"USB Keyboard", true, true}}},
    };
    std::vector<std::string> asked;
    auto probe = [&](const std::string& path) {
        const std::string name = std::filesystem::path(path).filename().string();
        asked.push_back(name);
        auto it = table.find(name);
        return it == table.end() ? EvdevKeyboards::Probe{} : it->second;
    };
    auto scan = EvdevKeyboards::scan(dir.path().string(), probe);
    EXPECT_EQ(scan.keyboards, (std::vector<std::string>{(dir.path() / "event1").string(), (dir.path() / "event12").string()}));
    EXPECT_FALSE(scan.denied);
    EXPECT_EQ(asked.size(), 5u) << "only event nodes are opened";
    EXPECT_EQ(EvdevKeyMonitor::problemWith(scan), "");

    // Not in the input group: every node is refused.
    scan = EvdevKeyboards::scan(dir.path().string(), [](const std::string&) {
        return EvdevKeyboards::Probe{EvdevKeyboards::Access::denied, {}};
    });
    EXPECT_TRUE(scan.keyboards.empty());
    EXPECT_TRUE(scan.denied);
    EXPECT_NE(EvdevKeyMonitor::problemWith(scan).find("sudo usermod -aG input $USER"), std::string::npos);
    EXPECT_NE(EvdevKeyMonitor::problemWith(scan).find("murmurly toggle"), std::string::npos);

    // No /dev/input at all (a container).
    scan = EvdevKeyboards::scan((dir.path() / "missing").string(), probe);
    EXPECT_TRUE(scan.noDevices);
    EXPECT_EQ(EvdevKeyMonitor::problemWith(scan).find("usermod"), std::string::npos);
    EXPECT_NE(EvdevKeyMonitor::problemWith(scan).find("murmurly toggle"), std::string::npos);
}

// The monitor on FIFOs standing for devices: the configured key's press and release reach the
// handler, a keyboard plugged in later is followed, and one unplugged is let go.
class EvdevKeyMonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "evdev_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    // A "keyboard": the monitor reads the FIFO's other end.
    void plug(const std::string& name) { ASSERT_EQ(::mkfifo((dir_.path() / name).c_str(), 0600), 0); }
    int writerFor(const std::string& name) { return ::open((dir_.path() / name).c_str(), O_WRONLY | O_NONBLOCK); }
    // Runs the event loop until `done` holds (the monitor reads on socket notifiers).
    template <typename F>
    bool until(F done) {
        for (int i = 0; i < 500 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return done();
    }
    static EvdevKeyboards::Probe everyNodeIsAKeyboard(const std::string&) {
        return {EvdevKeyboards::Access::readable, {"test keyboard", true, true}};
    }

    test::TempDir dir_;
    std::vector<std::string> log_;
    std::vector<Seen> events_;
};

TEST_F(EvdevKeyMonitorTest, FollowsTheConfiguredKeyOnKeyboardsThatComeAndGo) {
    ASSERT_NO_FATAL_FAILURE(plug("event0"));
    EvdevKeyMonitor monitor("Control_R", [&](const std::string& l) { log_.push_back(l); }, dir_.path().string(),
                            &everyNodeIsAKeyboard);
    monitor.setKeyName("Pause");
    EXPECT_EQ(monitor.dictationKeyName(), "Pause");
    ASSERT_TRUE(monitor.start([&](const KeyEvent& e) { events_.push_back({e.key, e.down, e.isRepeat}); }));
    const int first = writerFor("event0");
    ASSERT_GE(first, 0);
    const std::string press = key(KEY_RIGHTCTRL, 1) + key(KEY_PAUSE, 1);
    ASSERT_EQ(::write(first, press.data(), press.size()), static_cast<ssize_t>(press.size()));
    ASSERT_TRUE(until([&] { return events_.size() == 1; }));
    EXPECT_TRUE(monitor.isDictationKeyDown()) << "the key is held";

    // A second keyboard arrives; the first one is unplugged with the key still down.
    ASSERT_NO_FATAL_FAILURE(plug("event1"));
    int second = -1;
    ASSERT_TRUE(until([&] { return (second = second >= 0 ? second : writerFor("event1")) >= 0; }))
        << "the new keyboard was not opened";
    ::close(first);
    std::filesystem::remove(dir_.path() / "event0");
    const std::string release = key(KEY_PAUSE, 0);
    ASSERT_EQ(::write(second, release.data(), release.size()), static_cast<ssize_t>(release.size()));
    ASSERT_TRUE(until([&] { return events_.size() == 2; }));
    EXPECT_EQ(events_, (std::vector<Seen>{{Key::Dictation, true, false}, {Key::Dictation, false, false}}));
    EXPECT_FALSE(monitor.isDictationKeyDown());
    ::close(second);
    monitor.stop();
}

TEST_F(EvdevKeyMonitorTest, AUserOutsideTheInputGroupIsToldWhatToDo) {
    ASSERT_NO_FATAL_FAILURE(plug("event0"));
    EvdevKeyMonitor monitor("Control_R", [&](const std::string& l) { log_.push_back(l); }, dir_.path().string(),
                            [](const std::string&) { return EvdevKeyboards::Probe{EvdevKeyboards::Access::denied, {}}; });
    EXPECT_FALSE(monitor.start([&](const KeyEvent&) {}));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find("sudo usermod -aG input $USER"), std::string::npos) << log_[0];
}

}  // namespace
}  // namespace murmurly::platform
