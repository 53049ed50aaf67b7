#pragma once
// Stages text on the clipboard, remembers what it replaced and puts that back on request, unless
// someone else wrote to the clipboard meanwhile. Also builds the paste chord the system posts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clipboard.h"
#include "platform/KeyEvents.h"

namespace murmurly {

class ClipboardTextWriter {
public:
    explicit ClipboardTextWriter(platform::Clipboard& clipboard) : clipboard_(clipboard) {}
    ~ClipboardTextWriter() { restoreIfAcknowledged(); }
    ClipboardTextWriter(const ClipboardTextWriter&) = delete;
    ClipboardTextWriter& operator=(const ClipboardTextWriter&) = delete;

    void stage(const std::string& text);
    bool stillOwnsClipboard();
    void acknowledge() { acknowledged_ = true; }
    void abandonBeforeDispatch();
    void restoreIfAcknowledged();

    // The clipboard's items, each with every type whose data could be read.
    static std::vector<platform::ClipboardItem> snapshot(platform::Clipboard& clipboard);
    // Clears the clipboard and writes the items back; nothing is written for an empty list.
    static void writeBack(platform::Clipboard& clipboard, const std::vector<platform::ClipboardItem>& items);
    // The paste chord (down, up) tagged with the synthetic-event marker; nullopt when no event
    // source can be made.
    static std::optional<platform::KeyEventPair> pasteEvents(platform::KeystrokePoster& poster);

    const std::vector<platform::ClipboardItem>& saved() const { return saved_; }
    std::optional<std::int64_t> ownedCount() const { return ownedCount_; }
    bool acknowledged() const { return acknowledged_; }

private:
    platform::Clipboard& clipboard_;
    std::vector<platform::ClipboardItem> saved_;
    std::optional<std::int64_t> ownedCount_;
    bool acknowledged_ = false;
};

}  // namespace murmurly
