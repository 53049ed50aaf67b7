#pragma once
// The dictation key read from the keyboards themselves (evdev, /dev/input/event*), for
// compositors that neither report a bound key's release nor offer global shortcuts (GNOME). It
// needs the user in the `input` group, which lets the app see every key typed: the README says
// so, and the toggle command stays the alternative. Keyboards plugged in later are followed.
//
// Main thread only: the devices are read from Qt socket notifiers.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/Log.h"
#include "platform/KeyMonitor.h"
#include "platform/linux/wayland/EvdevKeyDecoder.h"
#include "platform/linux/wayland/EvdevKeyboards.h"

class QSocketNotifier;

namespace murmurly::platform {

class EvdevKeyMonitor : public KeyMonitor {
public:
    static constexpr const char* defaultKeyName = "Control_R";
    static constexpr const char* kInputFolder = "/dev/input";

    EvdevKeyMonitor(std::string keyName, LogFn log, std::string folder = kInputFolder,
                    EvdevKeyboards::ProbeFn probe = &EvdevKeyboards::probeWithLibevdev);
    ~EvdevKeyMonitor() override;
    EvdevKeyMonitor(const EvdevKeyMonitor&) = delete;
    EvdevKeyMonitor& operator=(const EvdevKeyMonitor&) = delete;

    // What the user is told when no keyboard can be read ("" when one can).
    static std::string problemWith(const EvdevKeyboards::Scan& scan);

    bool start(Handler handler) override;
    void stop() override;
    bool isDictationKeyDown() override;
    std::string dictationKeyName() const override { return keyName_; }
    void setKeyName(const std::string& keyName) override;

private:
    struct Device {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<EvdevKeyDecoder> decoder;
    };
    void rescan();
    void readDevice(const std::string& path);
    void close(const std::string& path);
    void readFolderChanges();

    std::string wantedName_;
    std::string keyName_;
    std::uint16_t code_ = 0;
    LogFn log_;
    std::string folder_;
    EvdevKeyboards::ProbeFn probe_;
    Handler handler_;
    std::map<std::string, Device> devices_;
    int inotify_ = -1;
    std::unique_ptr<QSocketNotifier> folderNotifier_;
};

}  // namespace murmurly::platform
