#pragma once
// What the dictation controller holds while a clip is being recorded. Both recorders (the clip
// recorder and the streaming PCM recorder) implement it, so the pill's level meter and the clip
// duration work the same whichever one is recording.

namespace murmurly {

class DictationRecorder {
public:
    virtual ~DictationRecorder() = default;

    // Seconds recorded so far.
    virtual double currentTime() const = 0;
    // Ends recording and releases the microphone; the clip file is complete when this returns.
    // Calling it again does nothing.
    virtual void stop() = 0;
    // Refreshes the level meter (the pill polls it).
    virtual void updateMeters() = 0;
    // Average level of channel 0 in dBFS; kSilenceDb means silence or nothing recorded yet.
    virtual float averagePower(int forChannel) const = 0;

    static constexpr float kSilenceDb = -160.0f;
};

}  // namespace murmurly
