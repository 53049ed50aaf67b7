#include "platform/linux/PulseAudioInput.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>

namespace murmurly::platform {

namespace {

// How long a request to the server may take before it counts as failed.
constexpr double kServerTimeout = 3.0;
// The tap size: 1024 frames per delivery at most, as a fragment size hint.
constexpr std::uint32_t kFragmentFrames = 1024;

struct SourceInfo {
    std::string name;
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t card = PA_INVALID_INDEX;
    pa_sample_spec spec{};
    pa_channel_map map{};
    bool bluetooth = false;
    // Server changes noticed when the default source was looked up (see PulseEngine::start).
    std::uint64_t serverChanges = 0;
};

bool isBluetooth(const pa_proplist* props) {
    if (!props) return false;
    const char* bus = pa_proplist_gets(props, "device.bus");
    const char* api = pa_proplist_gets(props, "device.api");
    return (bus && std::strcmp(bus, "bluetooth") == 0) || (api && std::strncmp(api, "bluez", 5) == 0);
}

// The sample formats a tap can carry; anything else is recorded as 32-bit float (the server
// converts sample formats without resampling).
SampleType chooseSampleType(pa_sample_format_t& format) {
    switch (format) {
        case PA_SAMPLE_U8: return SampleType::UInt8;
        case PA_SAMPLE_S16LE: return SampleType::Int16;
        case PA_SAMPLE_S24LE: return SampleType::Int24;
        case PA_SAMPLE_S32LE: return SampleType::Int32;
        case PA_SAMPLE_FLOAT32LE: return SampleType::Float32;
        default: format = PA_SAMPLE_FLOAT32LE; return SampleType::Float32;
    }
}

AudioEngineError errorFor(int code) {
    if (code == 0) code = PA_ERR_TIMEOUT;
    return AudioEngineError{code, pa_strerror(code), code == PA_ERR_ACCESS || code == PA_ERR_CONNECTIONREFUSED};
}

}  // namespace

class PulseEngine;

struct PulseAudioSystem::Impl {
    explicit Impl(std::string name) : clientName(std::move(name)) {
        loop = pa_threaded_mainloop_new();
        if (loop) {
            pa_threaded_mainloop_set_name(loop, "murmurly-pulse");
            if (pa_threaded_mainloop_start(loop) < 0) {
                pa_threaded_mainloop_free(loop);
                loop = nullptr;
            }
        }
    }

    ~Impl() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        dropContext();
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Holds the main loop's lock unless the caller already runs on the loop's thread (inside a
    // callback, where the lock is held and waiting would deadlock).
    class Locker {
    public:
        explicit Locker(Impl& impl) : loop_(impl.loop) {
            if (loop_ && !pa_threaded_mainloop_in_thread(loop_)) {
                pa_threaded_mainloop_lock(loop_);
                locked_ = true;
            }
        }
        ~Locker() {
            if (locked_) pa_threaded_mainloop_unlock(loop_);
        }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;
        bool canWait() const { return locked_; }

    private:
        pa_threaded_mainloop* loop_;
        bool locked_ = false;
    };

    void signal() { pa_threaded_mainloop_signal(loop, 0); }

    // Waits (lock held, never on the loop's thread) until `done` or the time-out.
    bool waitUntil(const std::function<bool()>& done, double timeout) {
        if (done()) return true;
        struct Alarm {
            pa_threaded_mainloop* loop;
            bool fired = false;
        } alarm{loop, false};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(timeout * PA_USEC_PER_SEC));
        pa_time_event* event = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
                auto* a = static_cast<Alarm*>(userdata);
                a->fired = true;
                pa_threaded_mainloop_signal(a->loop, 0);
            },
            &alarm);
        while (!done() && !alarm.fired) pa_threaded_mainloop_wait(loop);
        api->time_free(event);
        return done();
    }

    // Waits for an operation; a null operation (dead context) counts as failed.
    bool finish(pa_operation* op, const bool& done) {
        if (!op) return false;
        waitUntil([&] { return done || pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, kServerTimeout);
        if (!done) pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    void dropContext() {
        if (!context) return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // A connected context, reconnecting when the last one died (a server restart).
    std::optional<AudioEngineError> ensureContext(const Locker& locker) {
        if (!loop) return errorFor(PA_ERR_INTERNAL);
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return std::nullopt;
        if (!locker.canWait()) return errorFor(PA_ERR_BADSTATE);
        dropContext();
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, clientName.c_str());
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), clientName.c_str(), props);
        pa_proplist_free(props);
        if (!context) return errorFor(PA_ERR_INTERNAL);
        pa_context_set_state_callback(context, &Impl::contextStateChanged, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const int code = pa_context_errno(context);
            dropContext();
            return errorFor(code);
        }
        waitUntil([&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
                               pa_context_get_state(context) == PA_CONTEXT_READY; },
                  kServerTimeout);
        if (pa_context_get_state(context) != PA_CONTEXT_READY) {
            const int code = pa_context_errno(context);
            dropContext();
            return errorFor(code);
        }
        pa_context_set_subscribe_callback(context, &Impl::subscriptionEvent, this);
        if (pa_operation* op = pa_context_subscribe(
                context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
                nullptr, nullptr)) {
            pa_operation_unref(op);
        }
        return std::nullopt;
    }

    // The default source as it is now (lock held, may wait).
    std::optional<SourceInfo> defaultSource() {
        struct ServerQuery {
            Impl* impl;
            bool done = false;
            std::string defaultSource;
            std::uint64_t changes = 0;
        } server{this, false, {}, 0};
        bool ok = finish(pa_context_get_server_info(
                             context,
                             [](pa_context*, const pa_server_info* info, void* userdata) {
                                 auto* q = static_cast<ServerQuery*>(userdata);
                                 if (info && info->default_source_name) q->defaultSource = info->default_source_name;
                                 q->changes = q->impl->serverChanges;
                                 q->done = true;
                                 q->impl->signal();
                             },
                             &server),
                         server.done);
        if (!ok || server.defaultSource.empty()) return std::nullopt;

        struct SourceQuery {
            Impl* impl;
            bool done = false;
            std::optional<SourceInfo> info;
        } source{this, false, std::nullopt};
        ok = finish(pa_context_get_source_info_by_name(
                        context, server.defaultSource.c_str(),
                        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                            auto* q = static_cast<SourceQuery*>(userdata);
                            if (info && !q->info) {
                                SourceInfo s;
                                s.name = info->name ? info->name : "";
                                s.index = info->index;
                                s.card = info->card;
                                s.spec = info->sample_spec;
                                s.map = info->channel_map;
                                s.bluetooth = isBluetooth(info->proplist);
                                q->info = s;
                            }
                            if (eol != 0) {
                                q->done = true;
                                q->impl->signal();
                            }
                        },
                        &source),
                    source.done);
        if (!ok) return std::nullopt;
        if (source.info) source.info->serverChanges = server.changes;
        return source.info;
    }

    std::optional<bool> cardIsBluetooth(std::uint32_t card) {
        struct CardQuery {
            Impl* impl;
            bool done = false;
            bool bluetooth = false;
        } q{this, false, false};
        const bool ok = finish(pa_context_get_card_info_by_index(
                                   context, card,
                                   [](pa_context*, const pa_card_info* info, int eol, void* userdata) {
                                       auto* c = static_cast<CardQuery*>(userdata);
                                       if (info && isBluetooth(info->proplist)) c->bluetooth = true;
                                       if (eol != 0) {
                                           c->done = true;
                                           c->impl->signal();
                                       }
                                   },
                                   &q),
                               q.done);
        if (!ok) return std::nullopt;
        return q.bluetooth;
    }

    static void contextStateChanged(pa_context* c, void* userdata);
    static void subscriptionEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index,
                                  void* userdata);

    std::string clientName;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::set<PulseEngine*> engines;  // guarded by the loop's lock
    std::uint64_t serverChanges = 0;  // server change notices received; guarded by the loop's lock
};

class PulseEngine : public AudioEngine {
public:
    explicit PulseEngine(std::shared_ptr<PulseAudioSystem::Impl> system) : system_(std::move(system)) {
        PulseAudioSystem::Impl::Locker locker(*system_);
        system_->engines.insert(this);
    }

    ~PulseEngine() override {
        PulseAudioSystem::Impl::Locker locker(*system_);
        teardown();
        system_->engines.erase(this);
    }

    AudioFormat inputFormat() override {
        PulseAudioSystem::Impl::Locker locker(*system_);
        if (system_->ensureContext(locker)) return {};
        auto source = system_->defaultSource();
        if (!source || !pa_sample_spec_valid(&source->spec)) return {};
        pa_sample_spec spec = source->spec;
        const SampleType type = chooseSampleType(spec.format);
        pending_ = *source;
        pending_->spec = spec;
        return AudioFormat{static_cast<double>(spec.rate), spec.channels, type};
    }

    void installTap(Tap tap) override {
        PulseAudioSystem::Impl::Locker locker(*system_);
        tap_ = std::move(tap);
    }

    void removeTap() override {
        PulseAudioSystem::Impl::Locker locker(*system_);
        tap_ = nullptr;
    }

    std::optional<AudioEngineError> start() override {
        PulseAudioSystem::Impl::Locker locker(*system_);
        if (running_) return std::nullopt;
        teardown();
        if (auto error = system_->ensureContext(locker)) return error;
        if (!pending_) return errorFor(PA_ERR_NOENTITY);
        const SourceInfo source = *pending_;
        pa_context* context = system_->context;

        stream_ = pa_stream_new(context, "Dictation", &source.spec, &source.map);
        if (!stream_) return errorFor(pa_context_errno(context));
        pa_stream_set_state_callback(stream_, &PulseEngine::streamStateChanged, this);
        pa_stream_set_read_callback(stream_, &PulseEngine::readable, this);

        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);  // server defaults for everything but the fragment
        attr.fragsize = static_cast<std::uint32_t>(kFragmentFrames * pa_frame_size(&source.spec));
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, source.name.c_str(), &attr, flags) < 0) {
            const int code = pa_context_errno(context);
            teardown();
            return errorFor(code);
        }
        system_->waitUntil([&] {
            const auto state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        }, kServerTimeout);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            const int code = pa_context_errno(context);
            teardown();
            return errorFor(code);
        }
        pa_sample_format_t f = source.spec.format;
        const SampleType type = chooseSampleType(f);
        format_ = AudioFormat{static_cast<double>(source.spec.rate), source.spec.channels, type};
        frameSize_ = pa_frame_size(&source.spec);
        source_ = source;
        running_ = true;
        // A default switch noticed while this stream was being set up found no running engine to
        // stop; without another look the recording would stay on the old source.
        if (system_->serverChanges != source.serverChanges && locker.canWait()) {
            const auto now = system_->defaultSource();
            if (now && now->name != source.name) configurationChanged();
        }
        return std::nullopt;
    }

    void stop() override {
        PulseAudioSystem::Impl::Locker locker(*system_);
        running_ = false;
        teardown();
    }

    bool isRunning() const override { return running_; }

    void setConfigurationChangeHandler(std::function<void()> handler) override {
        std::lock_guard lock(handlerMutex_);
        handler_ = std::move(handler);
    }

    // --- on the loop's thread (lock held) ---

    // The input under this engine changed: stop delivering, tell the owner. The stream is only
    // disconnected here; it is released later, outside its own callbacks.
    void configurationChanged() {
        if (!running_.exchange(false)) return;
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        }
        std::function<void()> handler;
        {
            std::lock_guard lock(handlerMutex_);
            handler = handler_;
        }
        if (handler) handler();
    }

    bool recordsFrom(std::uint32_t index) const { return running_ && source_.index == index; }
    const SourceInfo& source() const { return source_; }

private:
    void teardown() {
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    static void streamStateChanged(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseEngine*>(userdata);
        self->system_->signal();
        const auto state = pa_stream_get_state(s);
        // The source vanished or the server went away under a running stream.
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->running_) {
            self->configurationChanged();
        }
    }

    static void readable(pa_stream* s, std::size_t, void* userdata) {
        auto* self = static_cast<PulseEngine*>(userdata);
        while (true) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            // data is null for a hole in the stream: nothing to deliver, but it must be dropped.
            if (data && self->tap_ && self->running_ && self->frameSize_ > 0) {
                const std::size_t frames = bytes / self->frameSize_;
                if (frames > 0) self->tap_(AudioBuffer{self->format_, static_cast<const std::uint8_t*>(data), frames});
            }
            pa_stream_drop(s);
        }
    }

    std::shared_ptr<PulseAudioSystem::Impl> system_;
    pa_stream* stream_ = nullptr;
    std::optional<SourceInfo> pending_;  // from the last inputFormat()
    SourceInfo source_;                  // what the running stream records from
    AudioFormat format_;
    std::size_t frameSize_ = 0;
    Tap tap_;  // guarded by the loop's lock: delivery runs with it held
    std::atomic<bool> running_{false};
    std::mutex handlerMutex_;
    std::function<void()> handler_;
};

void PulseAudioSystem::Impl::contextStateChanged(pa_context* c, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    impl->signal();
    const auto state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        // Copy: a handler may not touch the set, but be safe against re-entry.
        const std::set<PulseEngine*> engines = impl->engines;
        for (auto* e : engines) e->configurationChanged();
    }
}

void PulseAudioSystem::Impl::subscriptionEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index,
                                               void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // Never wait here: the answers arrive through further callbacks on this thread.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        ++impl->serverChanges;
        pa_operation* op = pa_context_get_server_info(
            c,
            [](pa_context*, const pa_server_info* info, void* data) {
                if (!info) return;
                auto* me = static_cast<Impl*>(data);
                const std::string now = info->default_source_name ? info->default_source_name : "";
                const std::set<PulseEngine*> engines = me->engines;
                for (auto* e : engines) {
                    if (e->isRunning() && e->source().name != now) e->configurationChanged();
                }
            },
            impl);
        if (op) pa_operation_unref(op);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        bool watched = false;
        for (auto* e : impl->engines) watched = watched || e->recordsFrom(index);
        if (!watched) return;
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            const std::set<PulseEngine*> engines = impl->engines;
            for (auto* e : engines) {
                if (e->recordsFrom(index)) e->configurationChanged();
            }
            return;
        }
        pa_operation* op = pa_context_get_source_info_by_index(
            c, index,
            [](pa_context*, const pa_source_info* info, int, void* data) {
                if (!info) return;
                auto* me = static_cast<Impl*>(data);
                const std::set<PulseEngine*> engines = me->engines;
                for (auto* e : engines) {
                    if (!e->recordsFrom(info->index)) continue;
                    // Volume and mute changes arrive here too; only a new format matters.
                    const bool sameRate = info->sample_spec.rate == e->source().spec.rate;
                    const bool sameChannels = info->sample_spec.channels == e->source().spec.channels;
                    if (!sameRate || !sameChannels) e->configurationChanged();
                }
            },
            impl);
        if (op) pa_operation_unref(op);
    }
}

PulseAudioSystem::PulseAudioSystem(std::string clientName) : impl_(std::make_shared<Impl>(std::move(clientName))) {}

PulseAudioSystem::~PulseAudioSystem() = default;

std::unique_ptr<AudioEngine> PulseAudioSystem::makeEngine() { return std::make_unique<PulseEngine>(impl_); }

std::optional<bool> PulseAudioSystem::defaultInputIsBluetooth() {
    Impl::Locker locker(*impl_);
    if (impl_->ensureContext(locker)) return std::nullopt;
    auto source = impl_->defaultSource();
    if (!source) return std::nullopt;
    if (source->bluetooth) return true;
    if (source->card != PA_INVALID_INDEX) return impl_->cardIsBluetooth(source->card);
    return false;
}

}  // namespace murmurly::platform
