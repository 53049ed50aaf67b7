#pragma once
// Modal alerts for decisions.

#include <string>
#include <vector>

namespace murmurly::platform {

struct Alert {
    enum class Style { Informational, Warning, Critical };
    std::string title;
    std::string message;
    std::vector<std::string> buttons;  // first is the default; empty means a single "OK"
    Style style = Style::Informational;
};

class Alerts {
public:
    virtual ~Alerts() = default;
    // Shows the alert and answers the index of the button the user chose.
    virtual int runModal(const Alert& alert) = 0;
};

}  // namespace murmurly::platform
