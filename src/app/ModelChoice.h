#pragma once
// The speech model chosen in the settings, as far as starting a dictation needs to know it.

#include <optional>
#include <string>

#include "settings/Config.h"

namespace murmurly {

struct ModelChoice {
    std::string modelId;
    std::string providerName;        // "OpenRouter", "Soniox", ...
    bool streaming = false;          // the provider recognises while the user speaks (Soniox)
    std::optional<std::string> key;  // the key for the model's provider; none without one
    bool needsKey = true;            // false: dictation may start without a key (offline, own server)
    bool onDevice = false;           // nothing leaves the computer: no consent to send is asked

    // From the "MODEL" setting and the keys; iFlytek counts as keyed only with all three credentials.
    // The user's own server takes an optional key; a missing address is the engine's message.
    static ModelChoice current(const Config& config);
};

}  // namespace murmurly
