#include "platform/linux/CanberraSounds.h"

#include <canberra.h>

#include <string>

namespace murmurly::platform {

CanberraSounds::CanberraSounds(LogFn log) : log_(std::move(log)) {
    if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Murmurly", CA_PROP_APPLICATION_ID,
                            "com.hushnote.app", nullptr);
}

CanberraSounds::~CanberraSounds() {
    if (context_) ca_context_destroy(context_);
}

const char* CanberraSounds::eventId(Sound sound) {
    switch (sound) {
        case Sound::Pop: return "message-new-instant";  // start
        case Sound::Tink: return "complete";            // stop
        case Sound::Basso: return "dialog-error";       // error
        case Sound::Bottle: return "trash-empty";       // discard
    }
    return "bell";
}

void CanberraSounds::play(Sound sound) {
    if (!context_) return;
    // Playback is asynchronous in libcanberra; a failure (no sound server) is told once.
    const int result = ca_context_play(context_, 0, CA_PROP_EVENT_ID, eventId(sound), CA_PROP_CANBERRA_CACHE_CONTROL,
                                       "volatile", nullptr);
    if (result != CA_SUCCESS && !toldFailure_ && log_) {
        toldFailure_ = true;
        log_(std::string("Sound: cannot play cues (") + ca_strerror(result) + ")");
    }
}

}  // namespace murmurly::platform
