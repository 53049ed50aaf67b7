#pragma once
// Reading and editing the focused text field of another application, as live dictation and
// paste verification need it. Ranges are in UTF-16 code units, as accessibility reports them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Completion.h"

namespace murmurly {

struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const TextRange&) const = default;
};

struct LiveTextSnapshot {
    std::string text;  // UTF-8, every no-break space read as a plain space
    TextRange selection;
    bool operator==(const LiveTextSnapshot&) const = default;
};

enum class LiveTextWriteResult {
    submitted,  // every key event of the edit was posted
    rejected,   // nothing was posted
    uncertain,  // the field was not as the caller believed, or the target left midway: re-read it
};

class LiveTextEditor {
public:
    virtual ~LiveTextEditor() = default;

    // Called when the user types or moves the caret in the target.
    virtual void setOnUserEdit(std::function<void()> callback) { (void)callback; }
    virtual bool hasOnUserEdit() const { return false; }
    // The field may carry or drop one trailing line break after an edit.
    virtual bool normalizesTrailingLineBreak() const { return false; }
    // Why the target stopped being current (meaningful after targetIsCurrent() answered false).
    virtual std::optional<std::string> relinquishReason() const { return std::nullopt; }
    virtual bool targetIsCurrent() { return true; }
    // A write has been read back.
    virtual void acknowledgeWrite() {}
    virtual std::optional<LiveTextSnapshot> snapshot() = 0;
    // Replaces `range` of the field, which the caller believes to be `in`, with `text`. `done`
    // gets the result when the last key has gone out: before replace() returns for an edit the
    // keyboard can type at once, later (from the main queue) for a long one typed in batches.
    virtual void replace(TextRange range, const std::string& text, const LiveTextSnapshot& in,
                         std::optional<TextRange> selectionAfter, Completion<LiveTextWriteResult> done) = 0;
    // Rewrites the end of text this application typed: `owned` becomes `with`. `done` gets
    // whether it was, as for replace().
    virtual void repairTail(const std::string& owned, const std::string& with, Completion<bool> done) {
        (void)owned;
        (void)with;
        done(false);
    }
};

}  // namespace murmurly
