#pragma once
// The last delivered transcript: shown by the popup, copied by its Copy button, polished or
// rewritten on request.

#include <optional>
#include <string>

#include "app/DictationContext.h"
#include "text/PolishService.h"

namespace murmurly {

struct LastTranscript {
    std::string text;
    std::optional<DictationContext> context;
    // The screenshot of the last dictation, kept for a later Polish of its text.
    std::optional<PolishScreen> screen;
};

}  // namespace murmurly
