#pragma once
// The accessibility interface in the vocabulary the delivery code is written in: elements with
// identity and an owning process, attributes read and written by name ("AXRole", "AXValue", ...),
// a per-element messaging time-out, and the trust check. Backends map their toolkit's roles and
// offsets onto these names; the core never sees toolkit specifics.
//
// All calls are made on the main thread.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace murmurly::platform {

// A backend's element. Equality is the backend's notion of "the same object".
class AccessibleObject {
public:
    virtual ~AccessibleObject() = default;
    virtual int pid() const = 0;
    virtual bool isEqual(const AccessibleObject& other) const = 0;
};

// A shared handle; an empty handle is no element.
class AXElement {
public:
    AXElement() = default;
    explicit AXElement(std::shared_ptr<const AccessibleObject> object) : object_(std::move(object)) {}

    bool valid() const { return object_ != nullptr; }
    explicit operator bool() const { return valid(); }
    int pid() const { return object_ ? object_->pid() : 0; }
    const AccessibleObject* object() const { return object_.get(); }

    bool operator==(const AXElement& other) const {
        if (!object_ || !other.object_) return object_ == other.object_;
        return object_ == other.object_ || object_->isEqual(*other.object_);
    }

private:
    std::shared_ptr<const AccessibleObject> object_;
};

// A text range in UTF-16 code units.
struct AXRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const AXRange&) const = default;
};

// The platform's "not found" location.
inline constexpr std::int64_t kAXNotFound = std::numeric_limits<std::int64_t>::max();

// An attribute value: a string, a range, an element, a list of elements, a Boolean or a number.
using AXValue = std::variant<std::string, AXRange, AXElement, std::vector<AXElement>, bool, double>;

// Attribute names.
inline constexpr const char* kAXFocusedUIElement = "AXFocusedUIElement";
inline constexpr const char* kAXFocusedWindow = "AXFocusedWindow";
inline constexpr const char* kAXRole = "AXRole";
inline constexpr const char* kAXSubrole = "AXSubrole";
inline constexpr const char* kAXValue = "AXValue";
inline constexpr const char* kAXSelectedTextRange = "AXSelectedTextRange";
inline constexpr const char* kAXParent = "AXParent";
inline constexpr const char* kAXChildren = "AXChildren";
inline constexpr const char* kAXDescription = "AXDescription";
inline constexpr const char* kAXTitle = "AXTitle";
inline constexpr const char* kAXEnhancedUserInterface = "AXEnhancedUserInterface";
inline constexpr const char* kAXManualAccessibility = "AXManualAccessibility";

// Role and subrole names.
inline constexpr const char* kAXTextFieldRole = "AXTextField";
inline constexpr const char* kAXTextAreaRole = "AXTextArea";
inline constexpr const char* kAXComboBoxRole = "AXComboBox";
inline constexpr const char* kAXWebAreaRole = "AXWebArea";
inline constexpr const char* kAXWindowRole = "AXWindow";
inline constexpr const char* kAXGroupRole = "AXGroup";
inline constexpr const char* kAXSecureTextFieldSubrole = "AXSecureTextField";

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether this process may read and drive other applications.
    virtual bool isProcessTrusted() = 0;
    // The same check, asking the system (and, when that is not enough, the user) for access.
    virtual bool isProcessTrustedWithPrompt() = 0;

    // The element that answers "AXFocusedUIElement" for the whole desktop.
    virtual AXElement systemWide() = 0;
    // The application element of a process; empty when the process has none.
    virtual AXElement application(int pid) = 0;

    // Reads an attribute; nullopt when the read fails, the attribute is unsupported or the element
    // did not answer within its messaging time-out.
    virtual std::optional<AXValue> copyAttributeValue(const AXElement& element, const std::string& attribute) = 0;
    // Writes an attribute; false when the write failed.
    virtual bool setAttributeValue(const AXElement& element, const std::string& attribute, const AXValue& value) = 0;
    // The longest any later call on `element` may wait for its application.
    virtual void setMessagingTimeout(const AXElement& element, double seconds) = 0;
};

}  // namespace murmurly::platform
