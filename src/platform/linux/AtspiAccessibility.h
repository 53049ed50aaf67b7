#pragma once
// Accessibility on AT-SPI2. Runs on the Qt main loop: libatspi's D-Bus traffic and its events
// arrive through Qt's GLib event dispatcher. Roles, subroles and text offsets are translated to
// the vocabulary of platform/Accessibility.h; toolkit offsets (UTF-16 units for Qt, code points
// for GTK and Chromium, bytes for VTE terminals) never leave this file.
//
// The focus is tracked from "object:state-changed:focused" events, with a bounded search of the
// application as fallback. This process's own windows are never reported: calling into our own
// accessibility adaptor from the main thread would block until the time-out.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/Log.h"
#include "platform/Accessibility.h"

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;

namespace murmurly::platform {

class AtspiAccessibility : public Accessibility {
public:
    // `tellUser` shows a message when enabling the accessibility bus is not enough.
    explicit AtspiAccessibility(LogFn log, std::function<void(const std::string&)> tellUser = {});
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt() override;
    AXElement systemWide() override;
    AXElement application(int pid) override;
    std::optional<AXValue> copyAttributeValue(const AXElement& element, const std::string& attribute) override;
    bool setAttributeValue(const AXElement& element, const std::string& attribute, const AXValue& value) override;
    void setMessagingTimeout(const AXElement& element, double seconds) override;

    // Bounds of the fallback focus search.
    static constexpr int kSearchDepth = 40;
    static constexpr int kSearchNodes = 1500;

private:
    static void onFocusEvent(AtspiEvent* event, void* self);
    AtspiAccessible* applicationOf(int pid);
    AtspiAccessible* searchFocus(AtspiAccessible* app);
    AXElement focusOf(int pid);  // pid 0: whichever application has the tracked focus
    std::optional<bool> busEnabled();

    LogFn log_;
    std::function<void(const std::string&)> tellUser_;
    bool initialised_ = false;
    int timeoutMs_ = 200;
    AtspiEventListener* listener_ = nullptr;
    AtspiAccessible* focused_ = nullptr;  // owned reference
    int focusedPid_ = 0;
    std::shared_ptr<const AccessibleObject> systemWide_;
    double trustCheckedAt_ = -1;
    bool trusted_ = false;
    std::optional<bool> busReachable_;  // unknown until the first check
};

}  // namespace murmurly::platform
