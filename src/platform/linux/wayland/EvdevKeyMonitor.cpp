#include "platform/linux/wayland/EvdevKeyMonitor.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace murmurly::platform {

namespace {

constexpr std::size_t kReadBytes = 4096;

}  // namespace

EvdevKeyMonitor::EvdevKeyMonitor(std::string keyName, LogFn log, std::string folder, EvdevKeyboards::ProbeFn probe)
    : wantedName_(std::move(keyName)), log_(std::move(log)), folder_(std::move(folder)), probe_(std::move(probe)) {
    setKeyName(wantedName_);
}

EvdevKeyMonitor::~EvdevKeyMonitor() { stop(); }

std::string EvdevKeyMonitor::problemWith(const EvdevKeyboards::Scan& scan) {
    if (!scan.keyboards.empty()) return {};
    if (scan.denied)
        return "Hotkey: the keyboards in /dev/input cannot be read; to hold a key to dictate, add yourself to the "
               "input group (sudo usermod -aG input $USER, then log in again), or bind a custom shortcut to "
               "\"murmurly toggle\"";
    return "Hotkey: no keyboard found in /dev/input; bind a custom shortcut to \"murmurly toggle\" (tap to start, "
           "tap to stop)";
}

void EvdevKeyMonitor::setKeyName(const std::string& keyName) {
    wantedName_ = keyName;
    auto code = keyName.empty() ? std::nullopt : evdevCodeForKeyName(keyName);
    keyName_ = keyName;
    if (!code) {
        if (log_ && !keyName.empty())
            log_("Hotkey: \"" + keyName + "\" names no key on this keyboard; using " + defaultKeyName);
        keyName_ = defaultKeyName;
        code = evdevCodeForKeyName(defaultKeyName);
    }
    code_ = code.value_or(0);
    for (auto& [path, device] : devices_) device.decoder->setDictationCode(code_);
}

bool EvdevKeyMonitor::start(Handler handler) {
    stop();
    handler_ = std::move(handler);
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0 && ::inotify_add_watch(inotify_, folder_.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB) >= 0) {
        folderNotifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
        QObject::connect(folderNotifier_.get(), &QSocketNotifier::activated, [this] { readFolderChanges(); });
    }
    rescan();
    if (devices_.empty()) {
        const std::string problem = problemWith(EvdevKeyboards::scan(folder_, probe_));
        if (log_) log_(problem);
        return false;
    }
    if (log_) log_("Hotkey: listening for " + keyName_ + " on " + std::to_string(devices_.size()) + " keyboard(s) (evdev)");
    return true;
}

void EvdevKeyMonitor::stop() {
    while (!devices_.empty()) close(devices_.begin()->first);
    folderNotifier_.reset();
    if (inotify_ >= 0) ::close(inotify_);
    inotify_ = -1;
    handler_ = nullptr;
}

bool EvdevKeyMonitor::isDictationKeyDown() {
    for (const auto& [path, device] : devices_) {
        if (device.decoder->dictationKeyDown()) return true;
    }
    return false;
}

void EvdevKeyMonitor::rescan() {
    const auto scan = EvdevKeyboards::scan(folder_, probe_);
    for (const auto& path : scan.keyboards) {
        if (devices_.count(path)) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        Device& d = devices_[path];
        d.fd = fd;
        d.decoder = std::make_unique<EvdevKeyDecoder>(code_);
        d.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(d.notifier.get(), &QSocketNotifier::activated, [this, path] { readDevice(path); });
    }
}

void EvdevKeyMonitor::close(const std::string& path) {
    auto it = devices_.find(path);
    if (it == devices_.end()) return;
    it->second.notifier.reset();
    ::close(it->second.fd);
    devices_.erase(it);
}

void EvdevKeyMonitor::readDevice(const std::string& path) {
    auto it = devices_.find(path);
    if (it == devices_.end()) return;
    char buf[kReadBytes];
    for (;;) {
        const ssize_t n = ::read(it->second.fd, buf, sizeof buf);
        if (n > 0) {
            for (const auto& event : it->second.decoder->feed(buf, static_cast<std::size_t>(n))) {
                if (handler_) handler_(event);
                // The handler may have stopped the monitor.
                if (!devices_.count(path)) return;
            }
            continue;
        }
        // Unplugged: the node goes, and the folder's change brings any new one.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) close(path);
        return;
    }
}

void EvdevKeyMonitor::readFolderChanges() {
    char buf[kReadBytes];
    while (::read(inotify_, buf, sizeof buf) > 0) {
    }
    // A node appears before udev lets the group read it: the attribute change comes after.
    for (auto it = devices_.begin(); it != devices_.end();) {
        const std::string path = it->first;
        ++it;
        if (::access(path.c_str(), F_OK) != 0) close(path);
    }
    rescan();
}

}  // namespace murmurly::platform
