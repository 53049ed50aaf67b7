#pragma once
// What delivery tells the user: the pill's state, a HUD line and a sound. The application
// controller implements it over its pill, HUD and sounds (which honour the sounds setting).

#include <string>

#include "platform/Indicators.h"
#include "platform/Sounds.h"

namespace murmurly {

class DeliveryFeedback {
public:
    virtual ~DeliveryFeedback() = default;
    // `success` stands for the controller's success flash.
    virtual void setPillState(platform::PillState state) = 0;
    virtual void showHUD(const std::string& text, double seconds) = 0;
    // Plays the cue when the sounds setting is on.
    virtual void playSound(platform::Sound sound) = 0;
};

}  // namespace murmurly
