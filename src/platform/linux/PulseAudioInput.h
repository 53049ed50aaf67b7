#pragma once
// The microphone on Linux: a PulseAudio client (PipeWire desktops serve the same protocol through
// pipewire-pulse) on libpulse's threaded main loop. An engine records the server's default source
// in that source's own sample format; a change of the default source, a change of that source's
// format, or its removal stops the engine and is reported as a configuration change. The stream
// is pinned to its source (the server does not move it), so a default switch always goes through
// the same reopen path as any other device change.

#include <memory>
#include <string>

#include "platform/AudioInput.h"

namespace murmurly::platform {

class PulseAudioSystem : public AudioSystem {
public:
    explicit PulseAudioSystem(std::string clientName = "Murmurly");
    ~PulseAudioSystem() override;
    PulseAudioSystem(const PulseAudioSystem&) = delete;
    PulseAudioSystem& operator=(const PulseAudioSystem&) = delete;

    std::unique_ptr<AudioEngine> makeEngine() override;
    // True when the default source (or its card) is on the Bluetooth bus.
    std::optional<bool> defaultInputIsBluetooth() override;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;  // engines share it, so it lives until the last engine is gone
};

}  // namespace murmurly::platform
