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
            fnDownAt_ = t;
            if (handlers_.fnDown) main_.post([fn = handlers_.fnDown, t] { fn(t); });
        } else {
            if (handlers_.fnUp) main_.post([fn = handlers_.fnUp, t] { fn(t); });
        }
        return;
    }
    if (!event.down) return;
    // Return ends a dictation (it is never a shortcut's second key); everything goes through the
    // main queue in arrival order, so a chord is seen before the key that formed it is acted on.
    if (event.key == Key::Return || event.key == Key::KeypadEnter) {
        const int code = event.key == Key::Return ? kReturnKeyCode : kKeypadEnterKeyCode;
        if (handlers_.keyDown) main_.post([fn = handlers_.keyDown, code, r = event.isRepeat] { fn(code, r); });
        return;
    }
    const bool inWindow = event.timestamp - fnDownAt_ <= kChordWindow;
    if (fnIsDown_ && !event.isRepeat && inWindow && handlers_.chord) main_.post(handlers_.chord);
}

std::string dictationKeyLabel(const std::string& keysymName) {
    static const std::pair<const char*, const char*> names[] = {
        {"Control_R", "Right Ctrl"}, {"Control_L", "Left Ctrl"}, {"Alt_R", "Right Alt"},
        {"Alt_L", "Left Alt"},       {"Super_R", "Right Super"}, {"Super_L", "Left Super"},
        {"Shift_R", "Right Shift"},  {"Shift_L", "Left Shift"},  {"ISO_Level3_Shift", "AltGr"},
        {"Scroll_Lock", "Scroll Lock"}, {"Caps_Lock", "Caps Lock"},
    };
    for (const auto& [keysym, label] : names) {
        if (keysymName == keysym) return label;
    }
    std::string label = keysymName;
    for (char& c : label) {
        if (c == '_') c = ' ';
    }
    return label;
}

}  // namespace murmurly
