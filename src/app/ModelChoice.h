#pragma once
// The speech model chosen in the settings, as far as starting a dictation needs to know it.

#include <optional>
#include <string>

#include "hosted/HostedCoverage.h"
#include "settings/Config.h"

namespace murmurly {

struct ModelChoice {
    std::string modelId;
    std::string providerName;        // "OpenRouter", "Soniox", ...
    bool streaming = false;          // the provider recognises while the user speaks (Soniox)
    std::optional<std::string> key;  // the key for the model's provider; none without one
    bool needsKey = true;            // false: dictation may start without a key (offline, own server)
    bool onDevice = false;           // nothing leaves the computer: no consent to send is asked
    bool hosted = false;             // the hosted service runs it; `key` is then its marker key

    // From the "MODEL" setting and the keys; iFlytek counts as keyed only with all three credentials.
    // The user's own server takes an optional key; a missing address is the engine's message.
    // A model the hosted service covers for the signed-in account takes the marker key instead:
    // the user needs no key of their own, and the engines route it to the service.
    static ModelChoice current(const Config& config, const HostedCoverage* hosted = nullptr);
};

}  // namespace murmurly
