#pragma once
// What the transcript pipeline asks of the dictation controller that started it.

#include <memory>
#include <string>
#include <vector>

#include "delivery/LiveTypingSession.h"
#include "text/ReplacementStore.h"

namespace murmurly {

class PipelineHost {
public:
    virtual ~PipelineHost() = default;
    // The user ended the dictation with Return: save the transcript, insert nothing.
    virtual bool dictationSubmitted() const = 0;
    virtual void clearLiveTyping() = 0;
    virtual void backToIdle() = 0;
    // Finishes the field a live session typed into with the final text (and returns to idle).
    virtual void completeLiveDelivery(std::shared_ptr<LiveTypingSession> session, const std::string& finalText,
                                      bool polished, const std::vector<ReplacementStore::Hit>& fired) = 0;
};

}  // namespace murmurly
