#pragma once
// The General pane's "Check" buttons: whether a service answers to the key in the settings.

#include <functional>
#include <string>

#include "speech/ModelCatalog.h"

namespace murmurly::ui {

class KeyCheck {
public:
    // Each text to show next to the button, on the main thread: "Checking…" when a request goes
    // out, then the verdict.
    using Show = std::function<void(const std::string&)>;
    virtual ~KeyCheck() = default;
    // `model` is the model the check asks about (Soniox, Gemini and iFlytek check one model).
    virtual void check(speech::Provider provider, const std::string& model, Show show) = 0;
};

}  // namespace murmurly::ui
