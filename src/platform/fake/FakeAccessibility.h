#pragma once
// A scriptable in-memory desktop for the delivery code: an accessibility tree of elements with
// values and selections, a keystroke poster that records events (and, when asked, edits the
// focused field the way a host application would), a global input monitor the test drives, and
// a clipboard with a change count.

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Clipboard.h"
#include "platform/KeyEvents.h"

namespace murmurly::platform {

// Made only through FakeAccessibility, which owns it as an application owns its widgets.
class FakeElement : public AccessibleObject {
public:
    explicit FakeElement(int pid) : pid_(pid) {}
    int pid() const override { return pid_; }
    bool isEqual(const AccessibleObject& other) const override { return &other == this; }

    std::map<std::string, AXValue> attributes;
    bool hung = false;  // every read fails, as after a time-out

private:
    int pid_;
};

// The fake desktop owns every element it makes, for its whole life. Links between elements
// ("AXParent" up, "AXFocusedUIElement" and "AXChildren" down) are ordinary handles, so a tree
// links its elements both ways; the desktop unlinks them all when it ends, as a real tree goes
// away with its application, and no link ever has to keep another element alive.
class FakeAccessibility : public Accessibility {
public:
    FakeAccessibility();
    ~FakeAccessibility() override;
    FakeAccessibility(const FakeAccessibility&) = delete;
    FakeAccessibility& operator=(const FakeAccessibility&) = delete;

    bool isProcessTrusted() override { return trusted; }
    bool isProcessTrustedWithPrompt() override {
        ++prompts;
        return trusted;
    }
    AXElement systemWide() override { return AXElement(systemWide_); }
    AXElement application(int pid) override;
    std::optional<AXValue> copyAttributeValue(const AXElement& element, const std::string& attribute) override;
    bool setAttributeValue(const AXElement& element, const std::string& attribute, const AXValue& value) override;
    void setMessagingTimeout(const AXElement& element, double seconds) override;

    // --- scripting ---------------------------------------------------------------------------
    // A new element of `pid` with the role (and, under `parent`, its "AXParent").
    std::shared_ptr<FakeElement> makeElement(int pid, const std::string& role,
                                             const std::shared_ptr<FakeElement>& parent = nullptr);
    // A text element with its value and caret (or selection), in UTF-16 units.
    std::shared_ptr<FakeElement> makeTextField(int pid, const std::string& role, const std::string& text,
                                               AXRange selection, const std::shared_ptr<FakeElement>& parent = nullptr);
    // Makes `element` the focus of the desktop and of its application.
    void focus(const std::shared_ptr<FakeElement>& element);
    std::shared_ptr<FakeElement> appElement(int pid);
    static AXElement handle(const std::shared_ptr<FakeElement>& element) { return AXElement(element); }
    static const FakeElement* fake(const AXElement& element);

    // Applies a posted key to the focused text element as a host would: Backspace deletes the
    // Character before the caret (or the selection), a key with characters types them over the
    // selection, the paste chord types `pasteText`. Other keys are ignored.
    void applyKey(const KeyboardEvent& event, const std::string& pasteText);

    bool trusted = true;
    int prompts = 0;
    int reads = 0;
    std::map<const AccessibleObject*, double> timeouts;  // the last time-out set on each element
    std::map<const AccessibleObject*, std::map<std::string, AXValue>> writes;

private:
    std::shared_ptr<FakeElement> newElement(int pid);

    std::vector<std::shared_ptr<FakeElement>> elements_;  // every element made, in order
    std::shared_ptr<FakeElement> systemWide_;
    std::map<int, std::shared_ptr<FakeElement>> apps_;
    std::shared_ptr<FakeElement> focused_;
};

class FakeKeystrokePoster : public KeystrokePoster {
public:
    bool canCreateEvents() override { return available; }
    std::size_t prepare(const std::vector<KeyEventPair>& events) override {
        prepared.push_back(events);
        return std::min(events.size(), roomForPairs);
    }
    bool post(const KeyboardEvent& event) override;

    // The characters typed so far, with "⌫" for each Backspace and "⌘V" for each paste.
    std::string typedText() const;

    bool available = true;
    bool failPosts = false;
    // How many pairs one preparation readies, as a keyboard with few spare keys would.
    std::size_t roomForPairs = std::numeric_limits<std::size_t>::max();
    std::vector<KeyboardEvent> posted;
    std::vector<std::vector<KeyEventPair>> prepared;
    std::function<void(const KeyboardEvent&)> onPost;  // runs after each recorded event
};

class FakeInputMonitor : public GlobalInputMonitor {
public:
    std::unique_ptr<InputMonitorHandle> addGlobalMonitor(std::uint64_t mask, Handler handler) override;
    // Delivers the event to every installed monitor whose mask includes its type.
    void emit(const InputEvent& event);
    std::size_t installed() const { return monitors_.size(); }

    bool failInstall = false;

private:
    struct Entry {
        std::uint64_t mask;
        Handler handler;
    };
    class Handle;
    std::map<int, Entry> monitors_;
    int nextId_ = 0;
};

class FakeClipboard : public Clipboard {
public:
    std::int64_t changeCount() override { return count; }
    std::vector<ClipboardItem> items() override { return contents; }
    void clearContents() override {
        contents.clear();
        ++count;
    }
    bool setString(const std::string& text) override {
        if (failWrites) return false;
        contents.push_back(ClipboardItem{{{kPlainTextType, text}}});
        ++count;
        return true;
    }
    void writeItems(const std::vector<ClipboardItem>& items) override {
        contents.insert(contents.end(), items.begin(), items.end());
        ++count;
    }
    // The plain text of the first item that has one.
    std::optional<std::string> string() const;
    // Another application copies text.
    void userCopies(const std::string& text) {
        contents = {ClipboardItem{{{kPlainTextType, text}}}};
        ++count;
    }

    std::vector<ClipboardItem> contents;
    std::int64_t count = 0;
    bool failWrites = false;
};

}  // namespace murmurly::platform
