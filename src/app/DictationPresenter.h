#pragma once
// What the user sees and hears of a dictation: the pill's state and its polishing mark, HUD
// messages and the sound cues. The app shows them on its pill, HUD and speakers; the command line
// prints the messages.

#include <optional>
#include <string>

#include "delivery/DeliveryFeedback.h"

namespace murmurly {

class DictationPresenter : public DeliveryFeedback {
public:
    virtual void setPolishing(bool polishing) = 0;
    // A message that stays until replaced or hidden.
    virtual void showHUD(const std::string& text, std::optional<double> seconds) = 0;
    void showHUD(const std::string& text, double seconds) override { showHUD(text, std::optional<double>(seconds)); }
    virtual void hideHUD() = 0;
};

}  // namespace murmurly
