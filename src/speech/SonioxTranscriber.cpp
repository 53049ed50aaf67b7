#include "speech/SonioxTranscriber.h"

#include <algorithm>

#include "speech/SonioxURLSocket.h"
#include "audio/SonioxWAVHeader.h"

namespace murmurly::speech {

using Message = SonioxSocket::Message;

std::shared_ptr<SonioxTranscriber> SonioxTranscriber::make(Executor& executor, Options options) {
    return std::shared_ptr<SonioxTranscriber>(new SonioxTranscriber(executor, std::move(options)));
}

SonioxTranscriber::SonioxTranscriber(Executor& executor, Options options)
    : queue_(executor.makeSerialQueue("hushnote.soniox")),
      socket_(std::move(options.socket)),
      model_(std::move(options.model)),
      log_(std::move(options.log)) {
    if (!socket_ && options.client) {
        socket_ = SonioxURLSocket::make(*options.client, options.endpoint, options.key, *queue_);
    }
}

// The last reference may go on the transcriber's own queue (a serial queue may be destroyed
// from its own task). Nothing here reaches for the main queue: once the completion has run,
// whoever receives it may already be tearing the executor down.
SonioxTranscriber::~SonioxTranscriber() = default;

void SonioxTranscriber::finish(Result<std::string> result) {
    if (finished_) return;
    finished_ = true;
    // Alive to the end of this call, then let go of on this queue: the completion may end the
    // program's main loop, so nothing may be handed to the main queue after it.
    const std::shared_ptr<SonioxTranscriber> keepAlive = std::move(self_);
    timeout_.cancel();
    pending_.clear();
    pending_.shrink_to_fit();
    pendingOffset_ = 0;
    audio_.clear();
    audio_.shrink_to_fit();
    progress_ = nullptr;
    updates_ = nullptr;
    if (socket_) socket_->close();
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(std::move(result));
}

void SonioxTranscriber::armTimeout(Duration timeout) {
    if (timeout < Duration::zero()) timeout = Duration::zero();
    const double whole = toSeconds(timeout);
    timeout_ = queue_->schedule(timeout, [weak = weak_from_this(), whole] {
        if (auto self = weak.lock()) self->finish(Error{Soniox::timeoutMessage(whole)});
    });
}

void SonioxTranscriber::receiveNext() {
    if (finished_) return;
    socket_->receive([weak = weak_from_this(), queue = queue_](Result<Message> message) {
        queue->post([weak, message = std::move(message)]() mutable {
            if (auto self = weak.lock()) self->handle(std::move(message));
        });
    });
}

void SonioxTranscriber::handle(Result<Message> message) {
    if (finished_) return;
    if (!message) {
        finish(Error{Soniox::kConnectionEnded});
        return;
    }
    const Soniox::Update before = transcript_.update();
    auto consumed = transcript_.consume(message->data);
    if (!consumed) {
        finish(Error{consumed.message()});
        return;
    }
    const bool done = *consumed;
    if (done && streaming_ && !ended_) {
        finish(Error{Soniox::kEndedEarly});
        return;
    }
    Soniox::Update after = transcript_.update();
    if (after.finalized != before.finalized && progress_) progress_(after.finalized);
    if (!(after == before) && updates_) updates_(std::move(after));
    if (finished_) return;  // a callback may have cancelled
    if (done) {
        finish(transcript_.finalized);
        return;
    }
    receiveNext();
}

void SonioxTranscriber::send(Message message, std::function<void()> next) {
    socket_->send(std::move(message), [weak = weak_from_this(), queue = queue_, next = std::move(next)](
                                          std::optional<std::string> error) mutable {
        queue->post([weak, error = std::move(error), next = std::move(next)] {
            auto self = weak.lock();
            if (!self || self->finished_) return;
            if (error) {
                self->finish(Error{Soniox::kSendFailed});
                return;
            }
            if (next) next();
        });
    });
}

void SonioxTranscriber::transcribe(std::string wav, std::vector<std::string> terms, Duration timeout, bool pcm,
                                   Completion completion) {
    auto self = shared_from_this();
    queue_->post([self, wav = std::move(wav), terms = std::move(terms), timeout, pcm,
                  completion = std::move(completion)]() mutable {
        if (self->started_) {
            if (completion) completion(Error{Soniox::kAlreadyStarted});
            return;
        }
        self->started_ = true;
        self->completion_ = std::move(completion);
        self->self_ = self;
        if (wav.empty()) {
            self->finish(Error{Soniox::kEmptyRecording});
            return;
        }
        if (pcm) {
            auto header = SonioxWAVHeader::parse(wav);
            const std::size_t offset = header.ok() && *header ? static_cast<std::size_t>((*header)->audioOffset) : 0;
            if (!header.ok() || !*header || (*header)->audioOffset < 0 || offset >= wav.size()) {
                self->finish(Error{Soniox::kNeedsPCM});
                return;
            }
            std::size_t length = wav.size() - offset;
            if ((*header)->audioBytes >= 0) length = std::min(length, static_cast<std::size_t>((*header)->audioBytes));
            length -= length % 2;
            self->audio_ = wav.substr(offset, length);
        } else {
            self->audio_ = std::move(wav);
        }
        self->open(Soniox::configuration(self->model_, terms, pcm), timeout, [](SonioxTranscriber& s) { s.sendAudio(0); });
    });
}

void SonioxTranscriber::open(Result<std::string> config, Duration timeout,
                             std::function<void(SonioxTranscriber&)> afterConfiguration) {
    if (!config) {
        finish(Error{Soniox::kCouldNotPrepare});
        return;
    }
    if (!socket_) {
        finish(Error{Soniox::kConnectionEnded});
        return;
    }
    armTimeout(timeout);
    socket_->resume();
    receiveNext();
    std::weak_ptr<SonioxTranscriber> weak = weak_from_this();
    send(Message::text(std::move(*config)), [weak, next = std::move(afterConfiguration)] {
        if (auto s = weak.lock()) next(*s);
    });
}

void SonioxTranscriber::sendAudio(std::size_t offset) {
    if (finished_) return;
    std::weak_ptr<SonioxTranscriber> weak = weak_from_this();
    if (offset >= audio_.size()) {
        audio_.clear();
        audio_.shrink_to_fit();
        send(Message::text(""), nullptr);
        return;
    }
    const std::size_t n = std::min(kFrameBytes, audio_.size() - offset);
    send(Message::binary(audio_.substr(offset, n)), [weak, next = offset + n] {
        if (auto s = weak.lock()) s->sendAudio(next);
    });
}

void SonioxTranscriber::startStream(std::vector<std::string> terms, Duration timeout,
                                    std::function<void(std::string)> onFinalized,
                                    std::function<void(Soniox::Update)> onUpdate, Completion completion) {
    auto self = shared_from_this();
    queue_->post([self, terms = std::move(terms), timeout, onFinalized = std::move(onFinalized),
                  onUpdate = std::move(onUpdate), completion = std::move(completion)]() mutable {
        if (self->started_) {
            if (completion) completion(Error{Soniox::kAlreadyStarted});
            return;
        }
        self->started_ = true;
        self->streaming_ = true;
        self->progress_ = std::move(onFinalized);
        self->updates_ = std::move(onUpdate);
        self->completion_ = std::move(completion);
        self->self_ = self;
        self->open(Soniox::configuration(self->model_, terms, true), timeout, [](SonioxTranscriber& s) {
            s.ready_ = true;
            s.drain();
        });
    });
}

void SonioxTranscriber::appendPCM(std::string bytes) {
    queue_->post([weak = weak_from_this(), bytes = std::move(bytes)]() mutable {
        auto self = weak.lock();
        if (!self || !self->streaming_ || self->finished_ || self->ended_) return;
        if (bytes.empty()) return;
        if (bytes.size() % 2 != 0) {
            self->finish(Error{Soniox::kInvalidSamples});
            return;
        }
        const std::size_t backlog = self->pending_.size() - self->pendingOffset_;
        if (backlog + bytes.size() > kMaxBacklogBytes) {
            self->finish(Error{Soniox::kTooSlow});
            return;
        }
        self->pending_ += bytes;
        self->drain();
    });
}

void SonioxTranscriber::drain() {
    if (!ready_ || finished_ || sending_) return;
    std::weak_ptr<SonioxTranscriber> weak = weak_from_this();
    if (pendingOffset_ < pending_.size()) {
        const std::size_t n = std::min(kFrameBytes, pending_.size() - pendingOffset_);
        std::string frame = pending_.substr(pendingOffset_, n);
        pendingOffset_ += n;
        sending_ = true;
        send(Message::binary(std::move(frame)), [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->sending_ = false;
            if (self->pendingOffset_ == self->pending_.size()) {
                self->pending_.clear();
                self->pendingOffset_ = 0;
            } else if (self->pendingOffset_ >= (1u << 20)) {
                // A long lag: drop the sent prefix now rather than holding the whole dictation.
                self->pending_.erase(0, self->pendingOffset_);
                self->pendingOffset_ = 0;
            }
            self->drain();
        });
        return;
    }
    if (ended_) {
        sending_ = true;
        send(Message::text(""), nullptr);
    }
}

void SonioxTranscriber::endStream(Duration timeout) {
    queue_->post([weak = weak_from_this(), timeout] {
        auto self = weak.lock();
        if (!self || !self->streaming_ || self->finished_ || self->ended_) return;
        self->ended_ = true;
        self->armTimeout(timeout);
        self->drain();
    });
}

void SonioxTranscriber::cancel() {
    queue_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->finish(Error{Soniox::kCancelled});
    });
}

}  // namespace murmurly::speech
