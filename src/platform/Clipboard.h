#pragma once
// The general clipboard: items of (type, bytes) pairs and a counter of changes, so that a caller
// can tell whether anyone wrote to it since.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace murmurly::platform {

// One clipboard item: every type it offers with its data, in the order offered.
struct ClipboardItem {
    std::vector<std::pair<std::string, std::string>> types;
    bool operator==(const ClipboardItem&) const = default;
};

inline constexpr const char* kPlainTextType = "text/plain";

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Grows by at least one with every change of the contents, ours or anyone's.
    virtual std::int64_t changeCount() = 0;
    // Every item with every type whose data could be read.
    virtual std::vector<ClipboardItem> items() = 0;
    virtual void clearContents() = 0;
    // Writes `text` as plain string; false when it could not be written.
    virtual bool setString(const std::string& text) = 0;
    // Writes the items back, one new item per entry, pairs in order.
    virtual void writeItems(const std::vector<ClipboardItem>& items) = 0;
};

}  // namespace murmurly::platform
