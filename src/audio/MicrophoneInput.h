#pragma once
// The one shared, long-lived microphone. It opens the default input when a consumer attaches and
// closes it when the last one detaches; a Bluetooth headset's microphone may stay open for a while
// after a consumer that asked for it (switching a headset to its microphone takes a second or two,
// but while it is open the headset plays at call quality). It repairs itself when the input stops
// delivering audio or the configuration changes, and tells the consumer when it cannot open the
// input or the repair gives up.
//
// Every state change runs on the "MicrophoneInput.control" queue. The engine's audio thread only
// runs the tap, which stamps the time, copies the consumer and calls it.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Executor.h"
#include "base/Log.h"
#include "base/Result.h"
#include "platform/AudioInput.h"

namespace murmurly {

class MicrophoneInput : public std::enable_shared_from_this<MicrophoneInput> {
public:
    using Consumer = std::function<void(const platform::AudioBuffer&)>;
    using FailureFn = std::function<void(const Error&)>;

    // How long a kept-open microphone stays open after its last use.
    static constexpr double warmFor = 60.0;
    static constexpr double kWatchdogInterval = 0.25;
    static constexpr double kStallSeconds = 1.0;
    static constexpr int kMaxStallRestarts = 5;
    static constexpr int kMaxReopens = 10;
    static constexpr double kReopenDelay = 0.3;
    static constexpr double kCloseNowWait = 2.0;
    // An input that cannot be started when a consumer attaches gets this many quick retries, on a
    // fresh engine kReopenDelay apart, before the consumer is told. One covers a default input that
    // changed between the format query and the start (a headset connecting switches the default
    // more than once); more would leave the user speaking into nothing for seconds. A refusal (no
    // permission, no server) is reported without a retry: asking again gets the same answer.
    static constexpr int kStartRetries = 1;
    static constexpr const char* kFormatFailure = "Could not open the microphone audio format";
    static constexpr const char* kStartFailure = "Could not start the microphone";
    static constexpr const char* kNoAudioFailure = "The microphone stopped delivering audio";

    // What a consumer's detach does with the input when nobody else is attached.
    enum class WhenIdle {
        close,     // close it at once
        keepWarm,  // a Bluetooth input stays open for warmFor seconds, if keepWarm() is on
    };

    enum class Permission { notDetermined, granted, denied };

    static std::shared_ptr<MicrophoneInput> create(Executor& executor, platform::AudioSystem& audio);
    ~MicrophoneInput();

    // The app's instance; installed at start-up.
    static MicrophoneInput& shared();
    static std::shared_ptr<MicrophoneInput> sharedPointer();
    static void installShared(std::shared_ptr<MicrophoneInput> input);

    void setLog(LogFn log);

    // Registers the consumer and answers its token at once; the rest runs on the control queue.
    // The consumer is called on the engine's thread, onFailure on the main queue and at most once
    // per token: with kFormatFailure or kStartFailure when the input cannot be opened (the token is
    // detached by then), with kNoAudioFailure when the input ran and its repair gave up (the
    // consumer should stop). Only the streaming path, whose first words must reach a live session
    // at once, wants keepWarm: a clip can wait the second a headset takes to switch.
    int attach(Consumer consumer, FailureFn onFailure, WhenIdle whenIdle = WhenIdle::keepWarm);
    // A token that is no longer the current one changes nothing.
    void detach(int token);

    bool keepWarm() const;
    void setKeepWarm(bool on);

    // Closes the input; waits at most kCloseNowWait seconds for the control queue.
    void closeNow();

    // The settings text of the microphone state: not asked before the first attempt, granted once
    // an input opened, denied when the audio system refused.
    Permission permission() const { return permission_.load(); }
    // Asks the audio system whether a default input can be opened (the start-up check); answers
    // on the main queue and settles permission() either way.
    void requestAccess(std::function<void(bool granted)> completion);
    static const char* permissionText(Permission permission);

    // For tests and diagnostics; the truth lives on the control queue.
    bool isOpen() const { return open_.load(); }
    int attachedToken() const { return attached_.load(); }
    Queue& controlQueue() { return *control_; }

private:
    MicrophoneInput(Executor& executor, platform::AudioSystem& audio);

    struct OpenResult {
        bool formatFailure = false;
        std::optional<platform::AudioEngineError> error;
        bool ok() const { return !formatFailure && !error; }
        int code() const { return error ? error->code : -1; }
    };

    void log(const std::string& line);
    double now() const;
    void tap(const platform::AudioBuffer& buffer);

    // On the control queue:
    void doAttach(int token, Consumer consumer, FailureFn onFailure, WhenIdle whenIdle);
    void doDetach(int token);
    // The input never ran for this consumer and will not: detach it and tell it.
    void failAttachment(const char* message);
    // Tells the consumer once; an input that failed it is not kept warm after it.
    void reportFailure(const char* message);
    OpenResult openInput();
    void startWatchdog();
    void flowCheck();
    void reopenIfStopped();
    void scheduleReopen();
    void replaceEngine();
    void observe(platform::AudioEngine& engine);
    void configurationChanged(const platform::AudioEngine* source);
    void close();
    void notePermission(const OpenResult& result);

    Executor& executor_;
    platform::AudioSystem& audio_;
    mutable std::mutex logMutex_;
    LogFn log_;
    std::shared_ptr<Queue> control_;

    mutable std::mutex lock_;  // guards consumer_, lastBufferAt_, keepWarmSetting_, issued_
    std::shared_ptr<const Consumer> consumer_;
    double lastBufferAt_ = 0;
    bool keepWarmSetting_ = true;
    int issued_ = 0;

    std::atomic<int> attached_{0};
    FailureFn onFailure_;  // the attached consumer's, until it has been called
    WhenIdle whenIdle_ = WhenIdle::close;
    // The input has run since the consumer attached: from then on a failure is the repair's.
    bool ranForConsumer_ = false;
    std::unique_ptr<platform::AudioEngine> engine_;
    std::atomic<bool> open_{false};
    bool openFailed_ = false;
    bool reopenPending_ = false;
    int failedReopens_ = 0;
    int stallRestarts_ = 0;
    double openedAt_ = 0;
    platform::AudioFormat openedFormat_;
    Timer watchdog_;
    Timer closeAfterIdle_;
    Timer reopenTimer_;
    std::vector<std::unique_ptr<platform::AudioEngine>> retired_;
    std::atomic<Permission> permission_{Permission::notDetermined};
};

}  // namespace murmurly
