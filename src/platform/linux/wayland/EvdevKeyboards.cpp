#include "platform/linux/wayland/EvdevKeyboards.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace murmurly::platform {

bool EvdevKeyboards::isEventNode(const std::string& fileName) {
    if (fileName.rfind("event", 0) != 0 || fileName.size() == 5) return false;
    return std::all_of(fileName.begin() + 5, fileName.end(), [](char c) { return c >= '0' && c <= '9'; });
}

EvdevKeyboards::Scan EvdevKeyboards::scan(const std::string& folder, const ProbeFn& probe) {
    Scan out;
    std::vector<std::string> nodes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (isEventNode(entry.path().filename().string())) nodes.push_back(entry.path().string());
    }
    std::sort(nodes.begin(), nodes.end());
    out.noDevices = nodes.empty();
    for (const auto& path : nodes) {
        const Probe p = probe(path);
        if (p.access == Access::denied) out.denied = true;
        else if (p.access == Access::readable && isKeyboard(p.capabilities)) out.keyboards.push_back(path);
    }
    return out;
}

EvdevKeyboards::Probe EvdevKeyboards::probeWithLibevdev(const std::string& path) {
    Probe p;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        p.access = errno == EACCES || errno == EPERM ? Access::denied : Access::gone;
        return p;
    }
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd, &device) == 0) {
        p.access = Access::readable;
        if (const char* name = libevdev_get_name(device)) p.capabilities.name = name;
        p.capabilities.keys = libevdev_has_event_type(device, EV_KEY);
        p.capabilities.letters = libevdev_has_event_code(device, EV_KEY, KEY_A) &&
                                 libevdev_has_event_code(device, EV_KEY, KEY_Z) &&
                                 libevdev_has_event_code(device, EV_KEY, KEY_SPACE);
        libevdev_free(device);
    }
    ::close(fd);
    return p;
}

}  // namespace murmurly::platform
