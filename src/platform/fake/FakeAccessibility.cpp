#include "platform/fake/FakeAccessibility.h"

#include "base/Unicode.h"

namespace murmurly::platform {

FakeAccessibility::FakeAccessibility() : systemWide_(newElement(0)) {}

FakeAccessibility::~FakeAccessibility() {
    // Elements link each other both ways; dropping the links frees them, including those a test
    // still holds (they stay valid, with no attributes).
    for (const auto& e : elements_) e->attributes.clear();
}

std::shared_ptr<FakeElement> FakeAccessibility::newElement(int pid) {
    auto e = std::make_shared<FakeElement>(pid);
    elements_.push_back(e);
    return e;
}

AXElement FakeAccessibility::application(int pid) { return AXElement(appElement(pid)); }

std::shared_ptr<FakeElement> FakeAccessibility::appElement(int pid) {
    auto& app = apps_[pid];
    if (!app) {
        app = newElement(pid);
        app->attributes[kAXRole] = std::string("AXApplication");
    }
    return app;
}

const FakeElement* FakeAccessibility::fake(const AXElement& element) {
    return dynamic_cast<const FakeElement*>(element.object());
}

std::optional<AXValue> FakeAccessibility::copyAttributeValue(const AXElement& element, const std::string& attribute) {
    ++reads;
    const FakeElement* e = fake(element);
    if (!e || e->hung) return std::nullopt;
    auto it = e->attributes.find(attribute);
    if (it == e->attributes.end()) return std::nullopt;
    return it->second;
}

bool FakeAccessibility::setAttributeValue(const AXElement& element, const std::string& attribute, const AXValue& value) {
    const FakeElement* e = fake(element);
    if (!e || e->hung) return false;
    writes[e][attribute] = value;
    return true;
}

void FakeAccessibility::setMessagingTimeout(const AXElement& element, double seconds) {
    if (element.object()) timeouts[element.object()] = seconds;
}

std::shared_ptr<FakeElement> FakeAccessibility::makeElement(int pid, const std::string& role,
                                                            const std::shared_ptr<FakeElement>& parent) {
    auto e = newElement(pid);
    e->attributes[kAXRole] = role;
    if (parent) e->attributes[kAXParent] = AXElement(parent);
    return e;
}

std::shared_ptr<FakeElement> FakeAccessibility::makeTextField(int pid, const std::string& role, const std::string& text,
                                                              AXRange selection,
                                                              const std::shared_ptr<FakeElement>& parent) {
    auto e = makeElement(pid, role, parent);
    e->attributes[kAXValue] = text;
    e->attributes[kAXSelectedTextRange] = selection;
    return e;
}

void FakeAccessibility::focus(const std::shared_ptr<FakeElement>& element) {
    focused_ = element;
    if (!element) {
        systemWide_->attributes.erase(kAXFocusedUIElement);
        return;
    }
    systemWide_->attributes[kAXFocusedUIElement] = AXElement(element);
    appElement(element->pid())->attributes[kAXFocusedUIElement] = AXElement(element);
}

void FakeAccessibility::applyKey(const KeyboardEvent& event, const std::string& pasteText) {
    if (!event.keyDown || !focused_) return;
    auto& attrs = focused_->attributes;
    auto* text = std::get_if<std::string>(&attrs[kAXValue]);
    auto* sel = std::get_if<AXRange>(&attrs[kAXSelectedTextRange]);
    if (!text || !sel) return;

    std::string insert;
    if (event.keyCode == keycode::V && (event.flags & kCommandFlag)) {
        insert = pasteText;
    } else if (event.keyCode == keycode::Delete) {
        if (sel->length == 0) {
            // One Character before the caret.
            const std::size_t caret = unicode::byteOffsetOfUtf16(*text, static_cast<std::size_t>(sel->location));
            std::size_t start = 0;
            for (std::size_t b : unicode::characterBoundaries(*text)) {
                if (b < caret) start = b;
            }
            if (caret == 0) return;
            const auto startUnits = static_cast<std::int64_t>(unicode::utf16OffsetOfByte(*text, start));
            *sel = AXRange{startUnits, sel->location - startUnits};
        }
    } else if (!event.characters.empty()) {
        insert = event.characters;
    } else {
        return;
    }
    const std::size_t from = unicode::byteOffsetOfUtf16(*text, static_cast<std::size_t>(sel->location));
    const std::size_t to = unicode::byteOffsetOfUtf16(*text, static_cast<std::size_t>(sel->location + sel->length));
    *text = text->substr(0, from) + insert + text->substr(to);
    *sel = AXRange{sel->location + static_cast<std::int64_t>(unicode::utf16Length(insert)), 0};
}

bool FakeKeystrokePoster::post(const KeyboardEvent& event) {
    if (failPosts) return false;
    posted.push_back(event);
    if (onPost) onPost(event);
    return true;
}

std::string FakeKeystrokePoster::typedText() const {
    std::string out;
    for (const auto& e : posted) {
        if (!e.keyDown) continue;
        if (e.keyCode == keycode::Delete) {
            out += "\xE2\x8C\xAB";
        } else if (e.keyCode == keycode::V && (e.flags & kCommandFlag)) {
            out += "\xE2\x8C\x98V";
        } else {
            out += e.characters;
        }
    }
    return out;
}

class FakeInputMonitor::Handle : public InputMonitorHandle {
public:
    Handle(FakeInputMonitor& owner, int id) : owner_(owner), id_(id) {}
    ~Handle() override { owner_.monitors_.erase(id_); }

private:
    FakeInputMonitor& owner_;
    int id_;
};

std::unique_ptr<InputMonitorHandle> FakeInputMonitor::addGlobalMonitor(std::uint64_t mask, Handler handler) {
    if (failInstall) return nullptr;
    const int id = nextId_++;
    monitors_[id] = Entry{mask, std::move(handler)};
    return std::make_unique<Handle>(*this, id);
}

void FakeInputMonitor::emit(const InputEvent& event) {
    std::vector<int> targets;
    for (auto& [id, entry] : monitors_) {
        if (entry.mask & eventMaskBit(event.type)) targets.push_back(id);
    }
    for (int id : targets) {
        // A handler may remove monitors (its editor ends): those are not called any more.
        auto it = monitors_.find(id);
        if (it == monitors_.end()) continue;
        Handler handler = it->second.handler;
        handler(event);
    }
}

std::optional<std::string> FakeClipboard::string() const {
    for (const auto& item : contents) {
        for (const auto& [type, data] : item.types) {
            if (type == kPlainTextType) return data;
        }
    }
    return std::nullopt;
}

}  // namespace murmurly::platform
