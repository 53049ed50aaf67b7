#include "platform/fake/FakeAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace murmurly::platform {

namespace {
constexpr std::size_t kTapFrames = 1024;
}

std::vector<std::uint8_t> encodeTone(const AudioFormat& format, std::size_t frames, std::uint64_t first, double hz,
                                     double level) {
    std::vector<std::uint8_t> out(frames * format.bytesPerFrame());
    std::uint8_t* p = out.data();
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(first + f) / format.sampleRate;
        const double v = level * std::sin(2 * std::numbers::pi * hz * t);
        for (int c = 0; c < format.channels; ++c) {
            switch (format.sampleType) {
                case SampleType::UInt8: *p++ = static_cast<std::uint8_t>(std::lround(128 + v * 127)); break;
                case SampleType::Int16: {
                    const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
                    std::memcpy(p, &s, 2);
                    p += 2;
                    break;
                }
                case SampleType::Int24: {
                    const auto s = static_cast<std::int32_t>(std::lround(v * 8388607));
                    p[0] = static_cast<std::uint8_t>(s & 0xff);
                    p[1] = static_cast<std::uint8_t>((s >> 8) & 0xff);
                    p[2] = static_cast<std::uint8_t>((s >> 16) & 0xff);
                    p += 3;
                    break;
                }
                case SampleType::Int32: {
                    const auto s = static_cast<std::int32_t>(std::llround(v * 2147483647.0));
                    std::memcpy(p, &s, 4);
                    p += 4;
                    break;
                }
                case SampleType::Float32: {
                    const auto s = static_cast<float>(v);
                    std::memcpy(p, &s, 4);
                    p += 4;
                    break;
                }
            }
        }
    }
    return out;
}

FakeAudioEngine::FakeAudioEngine(FakeAudioSystem& system, int serialNumber) : serial(serialNumber), system_(system) {}

FakeAudioEngine::~FakeAudioEngine() {
    flow_.cancel();
    system_.forget(this);
}

AudioFormat FakeAudioEngine::inputFormat() { return system_.format; }

void FakeAudioEngine::installTap(Tap tap) {
    std::lock_guard lock(mutex_);
    tap_ = std::make_shared<Tap>(std::move(tap));
}

void FakeAudioEngine::removeTap() {
    std::lock_guard lock(mutex_);
    tap_.reset();
}

std::optional<AudioEngineError> FakeAudioEngine::start() {
    ++starts;
    if (system_.failStarts > 0) {
        --system_.failStarts;
        return AudioEngineError{system_.startErrorCode, "scripted failure", system_.refuseStarts};
    }
    startedFormat = system_.format;
    running_ = true;
    scheduleFlow();
    return std::nullopt;
}

void FakeAudioEngine::stop() {
    ++stops;
    running_ = false;
    flow_.cancel();
}

void FakeAudioEngine::setConfigurationChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeAudioEngine::scheduleFlow() {
    if (!system_.renderQueue || !system_.flowing) return;
    const double interval = static_cast<double>(kTapFrames) / startedFormat.sampleRate;
    flow_ = system_.renderQueue->scheduleRepeating(seconds(interval), [this] {
        if (running_ && system_.flowing) deliver(kTapFrames);
    });
}

void FakeAudioEngine::deliver(std::size_t frames) {
    std::shared_ptr<Tap> tap;
    {
        std::lock_guard lock(mutex_);
        tap = tap_;
    }
    const AudioFormat format = running_ ? startedFormat : system_.format;
    auto bytes = encodeTone(format, frames, framesDelivered_, system_.toneHz, system_.toneLevel);
    framesDelivered_ += frames;
    if (tap) (*tap)(AudioBuffer{format, bytes.data(), frames});
}

void FakeAudioEngine::simulateConfigurationChange() {
    stop();
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (handler) handler();
}

void FakeAudioEngine::simulateStop() { stop(); }

bool FakeAudioEngine::hasTap() const {
    std::lock_guard lock(mutex_);
    return tap_ != nullptr;
}

bool FakeAudioEngine::hasConfigurationHandler() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
}

FakeAudioSystem::FakeAudioSystem(Executor* executor) {
    if (executor) renderQueue = executor->makeSerialQueue("FakeAudio.render");
}

FakeAudioSystem::~FakeAudioSystem() = default;

std::unique_ptr<AudioEngine> FakeAudioSystem::makeEngine() {
    auto engine = std::make_unique<FakeAudioEngine>(*this, static_cast<int>(engines.size()) + 1);
    engines.push_back(engine.get());
    return engine;
}

void FakeAudioSystem::forget(FakeAudioEngine* engine) {
    // Keep the slot (tests count engines) but never hand out a dead pointer.
    std::replace(engines.begin(), engines.end(), engine, static_cast<FakeAudioEngine*>(nullptr));
}

}  // namespace murmurly::platform
