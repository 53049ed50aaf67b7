#include "delivery/ClipboardTextWriter.h"

#include "delivery/TerminalTypingTarget.h"

namespace murmurly {

std::vector<platform::ClipboardItem> ClipboardTextWriter::snapshot(platform::Clipboard& clipboard) {
    return clipboard.items();
}

void ClipboardTextWriter::writeBack(platform::Clipboard& clipboard, const std::vector<platform::ClipboardItem>& items) {
    if (items.empty()) return;
    clipboard.clearContents();
    clipboard.writeItems(items);
}

bool ClipboardTextWriter::stillOwnsClipboard() {
    return ownedCount_ && *ownedCount_ == clipboard_.changeCount();
}

void ClipboardTextWriter::stage(const std::string& text) {
    // Consecutive stages keep the user's own contents, not our earlier text.
    if (!stillOwnsClipboard()) saved_ = snapshot(clipboard_);
    clipboard_.clearContents();
    clipboard_.setString(text);
    ownedCount_ = clipboard_.changeCount();
    acknowledged_ = false;
}

void ClipboardTextWriter::abandonBeforeDispatch() {
    acknowledged_ = true;
    restoreIfAcknowledged();
}

void ClipboardTextWriter::restoreIfAcknowledged() {
    if (!acknowledged_ || !stillOwnsClipboard()) return;
    // An empty saved list restores an empty clipboard.
    clipboard_.clearContents();
    if (!saved_.empty()) clipboard_.writeItems(saved_);
    ownedCount_.reset();
    saved_.clear();
    acknowledged_ = false;
}

std::optional<platform::KeyEventPair> ClipboardTextWriter::pasteEvents(platform::KeystrokePoster& poster) {
    if (!poster.canCreateEvents()) return std::nullopt;
    platform::KeyboardEvent down{platform::keycode::V, true, platform::kCommandFlag, {}, TerminalTypingTarget::marker};
    platform::KeyboardEvent up = down;
    up.keyDown = false;
    return platform::KeyEventPair{down, up};
}

}  // namespace murmurly
