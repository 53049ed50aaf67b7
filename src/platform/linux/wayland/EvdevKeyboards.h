#pragma once
// Which evdev devices are keyboards the dictation key may come from: the /dev/input/event* nodes
// that report letter keys (a power button, a lid switch and a mouse report keys too, but no
// letters). The capabilities of a node are asked of a probe (libevdev in the app, a table in
// tests); a node the user may not read is told apart, so that the app can say what to do.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmurly::platform {

class EvdevKeyboards {
public:
    struct Capabilities {
        std::string name;
        bool keys = false;     // EV_KEY
        bool letters = false;  // KEY_A to KEY_Z, and space
    };
    enum class Access { readable, denied, gone };
    struct Probe {
        Access access = Access::gone;
        Capabilities capabilities;
    };
    using ProbeFn = std::function<Probe(const std::string& path)>;

    struct Scan {
        std::vector<std::string> keyboards;  // paths, in name order
        bool denied = false;                 // some node could not be opened for reading
        bool noDevices = false;              // the folder is missing or has no event nodes
    };

    // Looks at every event node in `folder` ("/dev/input").
    static Scan scan(const std::string& folder, const ProbeFn& probe);
    static bool isKeyboard(const Capabilities& c) { return c.keys && c.letters; }
    // Whether a file name in the folder is an event node ("event3").
    static bool isEventNode(const std::string& fileName);
    // The probe of the app: opens the node and asks libevdev.
    static Probe probeWithLibevdev(const std::string& path);
};

}  // namespace murmurly::platform
