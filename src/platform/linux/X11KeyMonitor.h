#pragma once
// The dictation key on X11: a connection of its own selects XInput2 raw key events on the root
// window, which arrive whichever window has the focus (even under another client's grab) and name
// the device they came from. Its socket joins the Qt event loop.

#include <map>
#include <memory>
#include <string>

#include "base/Log.h"
#include "platform/KeyMonitor.h"

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace murmurly::platform {

class X11KeyMonitor : public KeyMonitor {
public:
    // `keyName` is an X keysym name ("Control_R"); one that names no key falls back to the default.
    X11KeyMonitor(std::string keyName, LogFn log);
    ~X11KeyMonitor() override;

    bool start(Handler handler) override;
    void stop() override;
    bool isDictationKeyDown() override;
    std::string dictationKeyName() const override { return keyName_; }
    // Looks the key up again (after a settings change or a keyboard map change).
    void setKeyName(const std::string& keyName) override;

    static constexpr const char* defaultKeyName = "Control_R";

private:
    void resolveKeys();
    void readEvents();
    void readQueuedLater();
    bool isXTestDevice(int deviceId);
    void connectionLost();

    std::string wantedName_;
    std::string keyName_;
    LogFn log_;
    Handler handler_;
    Display* display_ = nullptr;
    int xiOpcode_ = 0;
    unsigned dictationKeycode_ = 0;
    unsigned returnKeycode_ = 0;
    unsigned keypadEnterKeycode_ = 0;
    std::map<int, bool> xtestDevices_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace murmurly::platform
