#pragma once
// The microphone as the audio code needs it: an "engine" that opens the system's default input in
// its own native format and hands over buffers on its own thread, reports when the input
// configuration changes under it (default input switched, the device changed or vanished), and
// the transport of the default input (Bluetooth microphones are kept open between dictations).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murmurly::platform {

// Interleaved little-endian samples. Int24 is packed in three bytes.
enum class SampleType { UInt8, Int16, Int24, Int32, Float32 };

int bytesPerSample(SampleType type);

struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    SampleType sampleType = SampleType::Float32;

    bool usable() const { return sampleRate > 0 && channels > 0; }
    std::size_t bytesPerFrame() const {
        return static_cast<std::size_t>(channels) * static_cast<std::size_t>(bytesPerSample(sampleType));
    }
    bool operator==(const AudioFormat&) const = default;
};

// One delivery of captured audio; valid only during the callback. Any number of frames, down to one.
struct AudioBuffer {
    AudioFormat format;
    const std::uint8_t* data = nullptr;
    std::size_t frames = 0;
};

struct AudioEngineError {
    int code = 0;            // the backend's numeric error code, for the log
    std::string message;
    bool refused = false;    // the audio system refused access (no permission, no server)
};

class AudioEngine {
public:
    using Tap = std::function<void(const AudioBuffer&)>;
    virtual ~AudioEngine() = default;

    // The default input's native format, looked up afresh; not usable() when there is no input or
    // its format cannot be read.
    virtual AudioFormat inputFormat() = 0;
    // Buffers in the format last returned by inputFormat(), on the engine's own thread. Replaces
    // any tap; after removeTap() returns no tap call is running or will start.
    virtual void installTap(Tap tap) = 0;
    virtual void removeTap() = 0;
    virtual std::optional<AudioEngineError> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Called on any thread when the input configuration changed; the engine has stopped itself
    // by then. An empty function removes the handler.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // A fresh engine; engines are never reused after being replaced.
    virtual std::unique_ptr<AudioEngine> makeEngine() = 0;
    // Whether the default input is a Bluetooth device; nullopt when that cannot be told.
    virtual std::optional<bool> defaultInputIsBluetooth() = 0;
};

}  // namespace murmurly::platform
