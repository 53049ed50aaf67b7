#pragma once
// What streaming recognition hands to live typing: the whole current text of the utterance and
// its tokens with start times in milliseconds from the start of the recording.

#include <optional>
#include <string>
#include <vector>

#include "speech/Soniox.h"

namespace murmurly::speech {

struct LiveSpeechUpdate {
    struct Token {
        std::string text;
        std::optional<double> startMilliseconds;
        bool operator==(const Token&) const = default;
    };

    std::string text;
    std::vector<Token> tokens;

    bool operator==(const LiveSpeechUpdate&) const = default;

    static LiveSpeechUpdate from(const Soniox::Update& update) {
        LiveSpeechUpdate out;
        out.text = update.text();
        out.tokens.reserve(update.tokens.size());
        for (const auto& t : update.tokens) out.tokens.push_back({t.text, t.startMilliseconds});
        return out;
    }
};

}  // namespace murmurly::speech
