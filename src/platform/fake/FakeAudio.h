#pragma once
// A scripted microphone for tests. Engines made by FakeAudioSystem follow its script: the default
// input's format, how many starts fail (and with which code), whether the input is Bluetooth, and
// whether a running engine delivers audio. With an executor, a running engine that "flows"
// delivers 1024-frame buffers of a test tone at the format's rate in virtual time; a stalled one
// delivers nothing. Tests can also deliver buffers or raise configuration changes by hand.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/Executor.h"
#include "platform/AudioInput.h"

namespace murmurly::platform {

class FakeAudioSystem;

class FakeAudioEngine : public AudioEngine {
public:
    FakeAudioEngine(FakeAudioSystem& system, int serial);
    ~FakeAudioEngine() override;

    AudioFormat inputFormat() override;
    void installTap(Tap tap) override;
    void removeTap() override;
    std::optional<AudioEngineError> start() override;
    void stop() override;
    bool isRunning() const override { return running_; }
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    // --- script ---
    // Hands `frames` frames of the tone to the tap, as a running engine would.
    void deliver(std::size_t frames);
    // The engine stops itself and reports a configuration change, as on a device switch.
    void simulateConfigurationChange();
    // The engine stops without any notice.
    void simulateStop();
    bool hasTap() const;
    bool hasConfigurationHandler() const;

    const int serial;  // 1 for the first engine made
    int starts = 0;
    int stops = 0;
    AudioFormat startedFormat;

private:
    void scheduleFlow();

    FakeAudioSystem& system_;
    mutable std::mutex mutex_;
    std::shared_ptr<Tap> tap_;
    std::function<void()> handler_;
    std::atomic<bool> running_{false};
    Timer flow_;
    std::uint64_t framesDelivered_ = 0;
};

class FakeAudioSystem : public AudioSystem {
public:
    // Without an executor engines deliver only what the test hands them.
    explicit FakeAudioSystem(Executor* executor = nullptr);
    ~FakeAudioSystem() override;

    std::unique_ptr<AudioEngine> makeEngine() override;
    std::optional<bool> defaultInputIsBluetooth() override { return bluetooth; }

    // The engine made last (the current one of its owner).
    FakeAudioEngine& latest() { return *engines.back(); }

    // --- script ---
    AudioFormat format{48000, 2, SampleType::Float32};
    std::optional<bool> bluetooth = false;
    int failStarts = 0;          // this many following starts fail
    int startErrorCode = -3;
    bool refuseStarts = false;   // failures are refusals (no permission)
    bool flowing = true;         // running engines deliver audio in virtual time
    double toneHz = 440.0;
    double toneLevel = 0.25;     // amplitude, fraction of full scale

    std::vector<FakeAudioEngine*> engines;  // every engine made, alive or not, in order
    std::shared_ptr<Queue> renderQueue;     // where flowing buffers are delivered

private:
    friend class FakeAudioEngine;
    void forget(FakeAudioEngine* engine);
};

// Interleaved samples of `format` for `frames` frames of a sine tone (all channels alike),
// starting at frame `first`.
std::vector<std::uint8_t> encodeTone(const AudioFormat& format, std::size_t frames, std::uint64_t first, double hz,
                                     double level);

}  // namespace murmurly::platform
