#include "speech/SonioxRecordingSession.h"

namespace murmurly::speech {

std::shared_ptr<SonioxRecordingSession> SonioxRecordingSession::make(Executor& executor, Options options) {
    auto terms = std::move(options.terms);
    auto session = std::shared_ptr<SonioxRecordingSession>(new SonioxRecordingSession(executor, std::move(options)));
    session->start(std::move(terms));
    return session;
}

SonioxRecordingSession::SonioxRecordingSession(Executor& executor, Options options)
    : executor_(executor),
      queue_(executor.makeSerialQueue("hushnote.soniox.recording")),
      fileURL_(std::move(options.fileURL)),
      onFinalized_(std::move(options.onFinalized)),
      onUpdate_(std::move(options.onUpdate)) {
    SonioxTranscriber::Options t;
    t.key = std::move(options.key);
    t.model = std::move(options.model);
    t.socket = std::move(options.socket);
    t.client = options.client;
    t.endpoint = std::move(options.endpoint);
    t.log = std::move(options.log);
    transcriber_ = SonioxTranscriber::make(executor, std::move(t));
}

// May run on the session's own queue, which a serial queue allows.
SonioxRecordingSession::~SonioxRecordingSession() = default;

void SonioxRecordingSession::start(std::vector<std::string> terms) {
    std::weak_ptr<SonioxRecordingSession> weak = weak_from_this();
    Queue* main = &executor_.main();
    auto queue = queue_;

    std::function<void(std::string)> finalized;
    if (onFinalized_) {
        finalized = [weak, queue, main](std::string text) {
            queue->post([weak, main, text = std::move(text)]() mutable {
                auto self = weak.lock();
                if (!self || self->cancelled_ || self->result_) return;
                main->post([weak, text = std::move(text)] {
                    auto s = weak.lock();
                    if (s && !*s->cancelledNow_ && s->onFinalized_) s->onFinalized_(text);
                });
            });
        };
    }
    auto updates = [weak, queue, main](Soniox::Update update) {
        queue->post([weak, main, update = std::move(update)]() mutable {
            auto self = weak.lock();
            if (!self || self->cancelled_ || self->result_) return;
            main->post([weak, update = std::move(update)] {
                auto s = weak.lock();
                if (s && !*s->cancelledNow_ && s->onUpdate_) s->onUpdate_(update);
            });
        });
    };
    auto completion = [weak, queue](Result<std::string> result) {
        queue->post([weak, result = std::move(result)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            self->result_ = std::move(result);
            self->deliverIfReady();
        });
    };
    transcriber_->startStream(std::move(terms), SonioxTranscriber::kStreamTimeout, std::move(finalized),
                              std::move(updates), std::move(completion));
}

void SonioxRecordingSession::appendPCM(std::string bytes) {
    queue_->post([weak = weak_from_this(), bytes = std::move(bytes)]() mutable {
        auto self = weak.lock();
        if (!self || self->stopped_ || self->cancelled_ || self->result_) return;
        self->transcriber_->appendPCM(std::move(bytes));
    });
}

void SonioxRecordingSession::appendPCM(std::span<const std::int16_t> samples) {
    std::string bytes(samples.size() * 2, '\0');
    std::size_t at = 0;
    for (std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        bytes[at++] = static_cast<char>(u & 0xFF);
        bytes[at++] = static_cast<char>(u >> 8);
    }
    appendPCM(std::move(bytes));
}

void SonioxRecordingSession::finish(Completion completion) {
    queue_->post([self = shared_from_this(), completion = std::move(completion)]() mutable {
        if (!self->stopped_ && !self->cancelled_) {
            self->stopped_ = true;
            self->completion_ = std::move(completion);
            self->keepAlive_ = self;
            if (!self->result_) self->transcriber_->endStream();
        }
        self->deliverIfReady();
    });
}

void SonioxRecordingSession::deliverIfReady() {
    if (!stopped_ || cancelled_ || !result_ || !completion_) return;
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    executor_.main().post([cancelled = cancelledNow_, completion = std::move(completion), result = *result_]() mutable {
        if (*cancelled) return;
        completion(std::move(result));
    });
    keepAlive_.reset();  // callers of this function hold their own reference
}

void SonioxRecordingSession::cancel() {
    *cancelledNow_ = true;
    queue_->post([self = shared_from_this()] {
        self->cancelled_ = true;
        self->completion_ = nullptr;
        self->keepAlive_.reset();
        self->transcriber_->cancel();
    });
}

}  // namespace murmurly::speech
