#pragma once
// Where a finished transcript goes when no live session typed it: pasted into the focused field,
// or put on the clipboard for the user to review. Implemented by the clipboard paster.

#include <functional>
#include <string>

namespace murmurly {

class TranscriptDelivery {
public:
    virtual ~TranscriptDelivery() = default;
    // `targetCheck` is asked just before the paste goes out; `onConfirmed` runs after the field
    // was read back holding the text.
    virtual void pasteText(const std::string& text, std::function<bool()> targetCheck,
                           std::function<void()> onConfirmed) = 0;
    // A plain copy; ends any paste still in flight (its clipboard restore included).
    virtual void putOnClipboard(const std::string& text) = 0;
    // A new dictation began: a paste still being verified ends silently, its transcript left on
    // the clipboard; a paste not yet dispatched still goes out.
    virtual void abandonPaste() = 0;
};

}  // namespace murmurly
