#include "speech/XfyunTranscriber.h"

#include <algorithm>
#include <cstdio>

#include "base/Unicode.h"

namespace murmurly::speech {

std::shared_ptr<XfyunTranscriber> XfyunTranscriber::make(Executor& executor, Options options) {
    return std::shared_ptr<XfyunTranscriber>(new XfyunTranscriber(executor, std::move(options)));
}

XfyunTranscriber::XfyunTranscriber(Executor& executor, Options options)
    : executor_(executor), options_(std::move(options)), queue_(executor.makeSerialQueue("hushnote.xfyun")) {}

// The last reference may go on the transcriber's own queue (a serial queue may be destroyed
// from its own task). Nothing here reaches for the main queue: once the completion has run,
// whoever receives it may already be tearing the executor down.
XfyunTranscriber::~XfyunTranscriber() = default;

void XfyunTranscriber::transcribe(std::string pcm, std::vector<std::string> terms, Duration timeout,
                                  Completion completion) {
    queue_->post([self = shared_from_this(), pcm = std::move(pcm), terms = std::move(terms), timeout,
                  completion = std::move(completion)]() mutable {
        if (self->started_) {
            if (completion) completion(Error{"This iFlytek dictation has already started"});
            return;
        }
        self->started_ = true;
        self->completion_ = std::move(completion);
        self->self_ = self;
        self->start(std::move(pcm), std::move(terms), timeout);
    });
}

void XfyunTranscriber::start(std::string pcm, std::vector<std::string> terms, Duration timeout) {
    startedAt_ = executor_.clock().now();
    const double seconds = static_cast<double>(pcm.size()) / (2.0 * Xfyun::sampleRate);
    if (seconds > Xfyun::maxSeconds) {
        finish(Error{"iFlytek takes at most 60 s per dictation \xE2\x80\x94 this one is " +
                     std::to_string(static_cast<long long>(seconds)) + " s"});
        return;
    }
    auto hot = Xfyun::hotwords(terms);
    if (hot && options_.log) {
        options_.log("Transcribing with " + std::to_string(terms.size()) + " glossary term(s) as hotwords (" +
                     std::to_string(unicode::characterCount(*hot)) + " chars)");
    }
    frames_ = Xfyun::frames(options_.engine, options_.credentials.appId, pcm, hot);
    pcm.clear();
    pcm.shrink_to_fit();

    if (!options_.client) {
        finish(Error{"Couldn't reach iFlytek \xE2\x80\x94 no network"});
        return;
    }
    platform::WebSocketRequest request;
    request.url = Xfyun::authorizedURL(Xfyun::baseURL(options_.engine, options_.baseURL), options_.credentials,
                                       executor_.clock().wallNow());
    // The dictation's own time-out, armed below, covers the connection too and is the one the
    // user hears about; the connection's limit only stops a socket that would outlive it.
    request.connectTimeout = std::max(timeout, Duration::zero()) + std::chrono::seconds(1);

    std::weak_ptr<XfyunTranscriber> weak = weak_from_this();
    platform::WebSocketEvents events;
    events.received = [weak](platform::WebSocketMessage message) {
        if (auto self = weak.lock()) self->received(message);
    };
    events.failed = [weak](platform::WebSocketError error) {
        auto self = weak.lock();
        if (!self) return;
        if (error.kind == platform::WebSocketError::Kind::upgradeRejected) self->finish(Error{kRefused});
        else self->finish(Error{"Couldn't reach iFlytek \xE2\x80\x94 " + error.message});
    };
    events.closed = [weak](int code, std::string) {
        if (auto self = weak.lock()) {
            self->finish(Error{"iFlytek closed the socket early (code " + std::to_string(code) + ")"});
        }
    };
    task_ = options_.client->connect(std::move(request), *queue_, std::move(events));
    sendFrame(0);
    if (timeout < Duration::zero()) timeout = Duration::zero();
    const long long whole = static_cast<long long>(toSeconds(timeout));
    timeout_ = queue_->schedule(timeout, [weak, whole] {
        if (auto self = weak.lock()) {
            self->finish(Error{"iFlytek did not answer within " + std::to_string(whole) + " s"});
        }
    });
}

void XfyunTranscriber::sendFrame(std::size_t index) {
    if (finished_ || index >= frames_.size()) return;
    std::string text;
    try {
        text = frames_[index].dump(-1, ' ', false, json::Json::error_handler_t::strict);
    } catch (const json::Json::exception&) {
        finish(Error{"Could not encode a frame for iFlytek"});
        return;
    }
    frames_[index] = nullptr;  // sent frames are not needed again
    std::weak_ptr<XfyunTranscriber> weak = weak_from_this();
    task_->send(platform::WebSocketMessage::text(std::move(text)), [weak, index](std::optional<std::string> error) {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        if (error) {
            self->finish(Error{"Sending to iFlytek failed \xE2\x80\x94 " + *error});
            return;
        }
        if (index + 1 >= self->frames_.size()) return;
        if (self->options_.frameIntervalMs >= 1) {
            self->pacing_ = self->queue_->schedule(std::chrono::milliseconds(self->options_.frameIntervalMs),
                                                   [weak, index] {
                                                       if (auto s = weak.lock()) s->sendFrame(index + 1);
                                                   });
        } else {
            self->sendFrame(index + 1);
        }
    });
}

void XfyunTranscriber::received(const platform::WebSocketMessage& message) {
    if (finished_) return;
    auto reply = Xfyun::decode(message.data);
    if (!reply) {
        finish(Error{"Bad response from iFlytek"});
        return;
    }
    if (reply->sid && !reply->sid->empty()) sid_ = reply->sid;
    if (reply->code != 0) {
        finish(Error{"iFlytek error " + std::to_string(reply->code) + ": " + reply->message});
        return;
    }
    if (reply->segment) assembler_.add(*reply->segment);
    if (reply->status != 2) return;
    const std::string sid = sid_.value_or("?");
    if (assembler_.isEmpty()) {
        if (options_.log) {
            options_.log("iFlytek returned no transcript (sid " + sid +
                         ") \xE2\x80\x94 treating as a failure, not an empty paste");
        }
        finish(Error{kHeardNothing});
        return;
    }
    if (options_.log) {
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f", toSeconds(executor_.clock().now() - startedAt_));
        options_.log(std::string("iFlytek answered in ") + elapsed + " s (sid " + sid + ")");
    }
    finish(assembler_.text());
}

void XfyunTranscriber::finish(Result<std::string> result) {
    if (finished_) return;
    finished_ = true;
    // Alive to the end of this call, then let go of on this queue: the completion may end the
    // program's main loop, so nothing may be handed to the main queue after it.
    const std::shared_ptr<XfyunTranscriber> keepAlive = std::move(self_);
    timeout_.cancel();
    pacing_.cancel();
    frames_.clear();
    frames_.shrink_to_fit();
    if (task_) task_->close(platform::kCloseNormal, {});
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(std::move(result));
}

}  // namespace murmurly::speech
