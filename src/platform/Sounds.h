#pragma once

namespace murmurly::platform {

// The named cues: start, stop, error, discard.
enum class Sound { Pop, Tink, Basso, Bottle };

class Sounds {
public:
    virtual ~Sounds() = default;
    virtual void play(Sound sound) = 0;
};

}  // namespace murmurly::platform
