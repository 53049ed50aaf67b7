#pragma once
// Modal alerts as Qt message boxes.

#include "platform/Alerts.h"

namespace murmurly::platform {

class QtAlerts : public Alerts {
public:
    int runModal(const Alert& alert) override;
};

}  // namespace murmurly::platform
