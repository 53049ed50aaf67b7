#include "input/DictationKey.h"

namespace murmurly {

DictationKey::DictationKey(Queue& main, Handlers handlers) : main_(main), handlers_(std::move(handlers)) {}

void DictationKey::handle(const platform::KeyEvent& event) {
    using Key = platform::KeyEvent::Key;
    if (event.synthetic) return;
    if (event.key == Key::Dictation) {
        if (event.down == fnIsDown_) return;
        fnIsDown_ = event.down;
        const double t = event.timestamp;
        if (event.down) {
            if (handlers_.fnDown) main_.post([fn = handlers_.fnDown, t] { fn(t); });
        } else {
            if (handlers_.fnUp) main_.post([fn = handlers_.fnUp, t] { fn(t); });
        }
        return;
    }
    if (!event.down) return;
    // Everything goes through the main queue in arrival order, so a chord is seen before the key
    // that formed it is acted on.
    if (fnIsDown_ && !event.isRepeat && handlers_.chord) main_.post(handlers_.chord);
    if (event.key == Key::Return || event.key == Key::KeypadEnter) {
        const int code = event.key == Key::Return ? kReturnKeyCode : kKeypadEnterKeyCode;
        if (handlers_.keyDown) main_.post([fn = handlers_.keyDown, code, r = event.isRepeat] { fn(code, r); });
    }
}

}  // namespace murmurly
