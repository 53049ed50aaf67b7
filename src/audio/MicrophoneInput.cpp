#include "audio/MicrophoneInput.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace murmurly {

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

std::mutex sharedMutex;
std::shared_ptr<MicrophoneInput> sharedInput;

}  // namespace

std::shared_ptr<MicrophoneInput> MicrophoneInput::create(Executor& executor, platform::AudioSystem& audio) {
    std::shared_ptr<MicrophoneInput> input(new MicrophoneInput(executor, audio));
    // The observer holds the object weakly, so it can only be set once a shared pointer exists.
    input->observe(*input->engine_);
    return input;
}

MicrophoneInput::MicrophoneInput(Executor& executor, platform::AudioSystem& audio)
    : executor_(executor), audio_(audio), control_(executor.makeSerialQueue("MicrophoneInput.control")) {
    engine_ = audio_.makeEngine();
}

MicrophoneInput::~MicrophoneInput() {
    // No tap may run into a half-destroyed object.
    for (auto& e : retired_) {
        e->setConfigurationChangeHandler(nullptr);
        e->removeTap();
    }
    if (engine_) {
        engine_->setConfigurationChangeHandler(nullptr);
        engine_->removeTap();
        engine_->stop();
    }
}

MicrophoneInput& MicrophoneInput::shared() { return *sharedPointer(); }

std::shared_ptr<MicrophoneInput> MicrophoneInput::sharedPointer() {
    std::lock_guard lock(sharedMutex);
    return sharedInput;
}

void MicrophoneInput::installShared(std::shared_ptr<MicrophoneInput> input) {
    std::lock_guard lock(sharedMutex);
    sharedInput = std::move(input);
}

void MicrophoneInput::setLog(LogFn log) {
    std::lock_guard lock(logMutex_);
    log_ = std::move(log);
}

void MicrophoneInput::log(const std::string& line) {
    LogFn fn;
    {
        std::lock_guard lock(logMutex_);
        fn = log_;
    }
    if (fn) fn(line);
}

double MicrophoneInput::now() const { return toSeconds(executor_.clock().now()); }

const char* MicrophoneInput::permissionText(Permission permission) {
    switch (permission) {
        case Permission::granted: return "Granted.";
        case Permission::denied: return "Denied \xE2\x80\x94 dictation can't record.";
        case Permission::notDetermined: break;
    }
    return "Not asked yet \xE2\x80\x94 start a dictation.";
}

// --- public entry points ------------------------------------------------------------------------

int MicrophoneInput::attach(Consumer consumer, FailureFn onFailure, WhenIdle whenIdle) {
    int token;
    {
        std::lock_guard lock(lock_);
        token = ++issued_;
    }
    control_->post([weak = weak_from_this(), token, consumer = std::move(consumer), onFailure = std::move(onFailure),
                    whenIdle]() mutable {
        if (auto self = weak.lock()) self->doAttach(token, std::move(consumer), std::move(onFailure), whenIdle);
    });
    return token;
}

void MicrophoneInput::detach(int token) {
    control_->post([weak = weak_from_this(), token] {
        if (auto self = weak.lock()) self->doDetach(token);
    });
}

bool MicrophoneInput::keepWarm() const {
    std::lock_guard lock(lock_);
    return keepWarmSetting_;
}

void MicrophoneInput::setKeepWarm(bool on) {
    {
        std::lock_guard lock(lock_);
        keepWarmSetting_ = on;
    }
    if (on) return;
    control_->post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->open_ && self->attached_ == 0) self->close();
    });
}

void MicrophoneInput::closeNow() {
    if (control_->isCurrent()) {
        if (open_) close();
        return;
    }
    struct Signal {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto signal = std::make_shared<Signal>();
    control_->post([weak = weak_from_this(), signal] {
        if (auto self = weak.lock()) {
            if (self->open_) self->close();
        }
        std::lock_guard lock(signal->mutex);
        signal->done = true;
        signal->cv.notify_all();
    });
    std::unique_lock lock(signal->mutex);
    signal->cv.wait_for(lock, std::chrono::duration<double>(kCloseNowWait), [&] { return signal->done; });
}

void MicrophoneInput::requestAccess(std::function<void(bool granted)> completion) {
    control_->post([weak = weak_from_this(), completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        const bool granted = self->engine_->inputFormat().usable();
        self->permission_ = granted ? Permission::granted : Permission::denied;
        if (completion) self->executor_.main().post([completion = std::move(completion), granted] { completion(granted); });
    });
}

// --- the audio thread ---------------------------------------------------------------------------

void MicrophoneInput::tap(const platform::AudioBuffer& buffer) {
    std::shared_ptr<const Consumer> consumer;
    {
        std::lock_guard lock(lock_);
        lastBufferAt_ = now();
        consumer = consumer_;
    }
    if (consumer) (*consumer)(buffer);
}

// --- the control queue --------------------------------------------------------------------------

void MicrophoneInput::doAttach(int token, Consumer consumer, FailureFn onFailure, WhenIdle whenIdle) {
    closeAfterIdle_.cancel();
    failedReopens_ = 0;
    stallRestarts_ = 0;
    attached_ = token;
    onFailure_ = std::move(onFailure);
    whenIdle_ = whenIdle;
    {
        std::lock_guard lock(lock_);
        consumer_ = std::make_shared<const Consumer>(std::move(consumer));
    }
    if (!watchdog_.active()) startWatchdog();

    if (open_ && engine_->isRunning()) {
        log("Microphone: already open, recording at once");
        ranForConsumer_ = true;
        return;
    }
    ranForConsumer_ = false;
    open_ = true;
    const OpenResult result = openInput();
    if (result.formatFailure) {
        failAttachment(kFormatFailure);
    } else if (result.error && (result.error->refused || kStartRetries == 0)) {
        log("Microphone: open failed (" + std::to_string(result.code()) + ")");
        failAttachment(kStartFailure);
    } else if (result.error) {
        log("Microphone: open failed (" + std::to_string(result.code()) + "), trying again");
        openFailed_ = true;
        scheduleReopen();
    } else {
        ranForConsumer_ = true;
    }
}

void MicrophoneInput::failAttachment(const char* message) {
    attached_ = 0;
    {
        std::lock_guard lock(lock_);
        consumer_.reset();
    }
    close();
    reportFailure(message);
}

void MicrophoneInput::reportFailure(const char* message) {
    whenIdle_ = WhenIdle::close;
    if (FailureFn fn = std::exchange(onFailure_, nullptr)) {
        executor_.main().post([fn = std::move(fn), message] { fn(Error{message}); });
    }
}

void MicrophoneInput::doDetach(int token) {
    if (token != attached_) return;
    attached_ = 0;
    onFailure_ = nullptr;
    bool warm;
    {
        std::lock_guard lock(lock_);
        consumer_.reset();
        warm = keepWarmSetting_ && whenIdle_ == WhenIdle::keepWarm;
    }
    watchdog_.cancel();
    if (!open_) return;
    // Only a Bluetooth input stays open: it is the one that takes seconds to come back.
    if (warm && engine_->isRunning() && audio_.defaultInputIsBluetooth() == true) {
        closeAfterIdle_ = control_->schedule(seconds(warmFor), [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || !self->open_ || self->attached_ != 0) return;
            self->log(format("Microphone: closed after %.0fs unused", warmFor));
            self->close();
        });
    } else {
        close();
    }
}

MicrophoneInput::OpenResult MicrophoneInput::openInput() {
    OpenResult result;
    const platform::AudioFormat format = engine_->inputFormat();
    if (!format.usable()) {
        result.formatFailure = true;
        notePermission(result);
        return result;
    }
    openedFormat_ = format;
    engine_->removeTap();
    engine_->installTap([this](const platform::AudioBuffer& buffer) { tap(buffer); });
    result.error = engine_->start();
    if (result.error) {
        engine_->removeTap();
    } else {
        openedAt_ = now();
    }
    notePermission(result);
    return result;
}

void MicrophoneInput::notePermission(const OpenResult& result) {
    if (result.ok()) {
        permission_ = Permission::granted;
    } else if (result.formatFailure || (result.error && result.error->refused)) {
        permission_ = Permission::denied;
    }
}

void MicrophoneInput::startWatchdog() {
    watchdog_ = control_->scheduleRepeating(seconds(kWatchdogInterval), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->flowCheck();
    });
}

void MicrophoneInput::flowCheck() {
    if (!open_ || attached_ == 0 || reopenPending_) return;
    if (!engine_->isRunning()) {
        reopenIfStopped();
        return;
    }
    double last;
    {
        std::lock_guard lock(lock_);
        last = lastBufferAt_;
    }
    const double silent = now() - std::max(openedAt_, last);
    if (silent <= kStallSeconds) return;

    if (stallRestarts_ < kMaxStallRestarts) {
        ++stallRestarts_;
        log(format("Microphone: no audio for %.1fs; restarting the input", silent));
        const double began = now();
        engine_->stop();
        engine_->removeTap();
        replaceEngine();
        const OpenResult result = openInput();
        if (result.ok()) {
            openFailed_ = false;
            ranForConsumer_ = true;
            log(format("Microphone: restarted in %.2fs", now() - began));
        } else {
            log("Microphone: restart failed (" + std::to_string(result.code()) + "), trying again");
            openFailed_ = true;
            ++failedReopens_;
            scheduleReopen();
        }
    } else if (stallRestarts_ == kMaxStallRestarts) {
        stallRestarts_ = kMaxStallRestarts + 1;
        log("Microphone: still no audio after 5 restarts; waiting for the device");
        reportFailure(kNoAudioFailure);
    }
}

void MicrophoneInput::reopenIfStopped() {
    if (!open_ || attached_ == 0 || engine_->isRunning()) return;
    if (failedReopens_ < kMaxReopens) {
        const double began = now();
        engine_->stop();
        engine_->removeTap();
        if (openFailed_) replaceEngine();
        const OpenResult result = openInput();
        if (result.ok()) {
            openFailed_ = false;
            failedReopens_ = 0;
            ranForConsumer_ = true;
            log(format("Microphone: reopened after a device change (%.0f Hz, %d ch) in %.2fs",
                       openedFormat_.sampleRate, openedFormat_.channels, now() - began));
        } else if (!ranForConsumer_ &&
                   (!result.error || result.error->refused || failedReopens_ + 1 >= kStartRetries)) {
            // Still the first open for this consumer, whose user is waiting to speak: no repair.
            log("Microphone: open failed (" + std::to_string(result.code()) + ")");
            failAttachment(result.formatFailure ? kFormatFailure : kStartFailure);
        } else {
            log("Microphone: reopen failed (" + std::to_string(result.code()) + "), trying again");
            openFailed_ = true;
            ++failedReopens_;
            scheduleReopen();
        }
    } else if (failedReopens_ == kMaxReopens) {
        failedReopens_ = kMaxReopens + 1;
        log("Microphone: still stopped after 10 tries; no more audio for this dictation");
        reportFailure(kNoAudioFailure);
    }
}

void MicrophoneInput::scheduleReopen() {
    if (reopenPending_) return;
    reopenPending_ = true;
    reopenTimer_ = control_->schedule(seconds(kReopenDelay), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->reopenPending_ = false;
        self->reopenIfStopped();
    });
}

void MicrophoneInput::replaceEngine() {
    engine_->setConfigurationChangeHandler(nullptr);
    retired_.push_back(std::move(engine_));
    engine_ = audio_.makeEngine();
    observe(*engine_);
}

void MicrophoneInput::observe(platform::AudioEngine& engine) {
    engine.setConfigurationChangeHandler([weak = weak_from_this(), source = &engine] {
        auto self = weak.lock();
        if (!self) return;
        self->control_->post([weak = std::weak_ptr<MicrophoneInput>(self), source] {
            if (auto me = weak.lock()) me->configurationChanged(source);
        });
    });
}

void MicrophoneInput::configurationChanged(const platform::AudioEngine* source) {
    if (source != engine_.get()) return;  // a retired engine
    if (!open_) return;
    if (attached_ == 0) {
        log("Microphone: device changed while kept open; closed");
        close();
    } else {
        reopenIfStopped();
    }
}

void MicrophoneInput::close() {
    closeAfterIdle_.cancel();
    watchdog_.cancel();
    open_ = false;
    engine_->removeTap();
    engine_->stop();
}

}  // namespace murmurly
