#pragma once
// The four cues through libcanberra, from the freedesktop sound theme.

#include "base/Log.h"
#include "platform/Sounds.h"

typedef struct ca_context ca_context;

namespace murmurly::platform {

class CanberraSounds : public Sounds {
public:
    explicit CanberraSounds(LogFn log);
    ~CanberraSounds() override;
    CanberraSounds(const CanberraSounds&) = delete;
    CanberraSounds& operator=(const CanberraSounds&) = delete;

    void play(Sound sound) override;
    // The theme's event id standing in for each cue.
    static const char* eventId(Sound sound);

private:
    ca_context* context_ = nullptr;
    LogFn log_;
    bool toldFailure_ = false;
};

}  // namespace murmurly::platform
