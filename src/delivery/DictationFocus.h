#pragma once
// The focused text field of another application, as live typing follows it: two readings of the
// same field are equal, a different field (or application) is not.

#include <optional>
#include <string>

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace murmurly {

struct DictationFocus {
    int pid = 0;
    platform::AXElement element;
    std::optional<std::string> bundleID;  // the application's X11 class

    // The application takes no part: the process and the element name the field.
    bool operator==(const DictationFocus& other) const { return pid == other.pid && element == other.element; }

    // The focused editable, non-secure text field of another application (or a terminal window
    // without one); none otherwise.
    static std::optional<DictationFocus> current(platform::Accessibility& ax, platform::Workspace& workspace);
};

}  // namespace murmurly
