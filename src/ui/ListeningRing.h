#pragma once
// The level ring around the listening pill follows the microphone with a fast attack and a slow
// release, so speech makes it jump and pauses let it settle.

namespace murmurly::ui {

struct ListeningRing {
    static constexpr double attack = 0.5;
    static constexpr double release = 0.12;
    static constexpr double minInset = 4;
    static constexpr double maxInset = 9;

    // The next smoothed value from the previous one and the target level (both 0...1).
    static double envelope(double previous, double target);
    // The ring's inset from the body for a smoothed level.
    static double inset(double level);
};

}  // namespace murmurly::ui
