#include "delivery/TerminalTypingTarget.h"

#include "base/Unicode.h"
#include "delivery/TerminalLiveDictation.h"

namespace murmurly {

using platform::InputEvent;
using platform::InputEventType;
using platform::KeyboardEvent;
using platform::KeyEventPair;
namespace keycode = platform::keycode;

namespace {

bool isControlScalar(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

KeyEventPair makePair(std::uint16_t keyCode, std::string characters) {
    KeyboardEvent down{keyCode, true, 0, std::move(characters), TerminalTypingTarget::marker};
    KeyboardEvent up = down;
    up.keyDown = false;
    return {std::move(down), std::move(up)};
}

bool isCommandOrControl(const InputEvent& e) {
    return (e.flags & (platform::kCommandFlag | platform::kControlFlag)) != 0;
}

}  // namespace

std::optional<TerminalTypingTarget::Pairs> TerminalTypingTarget::textEvents(platform::KeystrokePoster& poster,
                                                                            std::string_view text,
                                                                            bool allowNewlines) {
    if (allowNewlines) {
        for (char32_t c : unicode::toScalars(text)) {
            if (isControlScalar(c) && c != U'\n') return std::nullopt;
        }
    } else if (TerminalLiveDictation::safeText(text) != text) {
        return std::nullopt;
    }
    if (!poster.canCreateEvents()) return std::nullopt;
    Pairs pairs;
    for (auto& character : unicode::characters(text)) pairs.push_back(makePair(keycode::A, std::move(character)));
    return pairs;
}

std::optional<TerminalTypingTarget::Pairs> TerminalTypingTarget::deleteEvents(platform::KeystrokePoster& poster,
                                                                              int count) {
    if (count < 0) return std::nullopt;
    if (!poster.canCreateEvents()) return std::nullopt;
    return Pairs(static_cast<std::size_t>(count), makePair(keycode::Delete, {}));
}

bool TerminalTypingTarget::isManualTextEdit(const InputEvent& event) {
    if (event.type != InputEventType::keyDown || isCommandOrControl(event)) return false;
    switch (event.keyCode) {
        case keycode::Delete:
        case keycode::ForwardDelete:
            return true;
        case keycode::Return:
        case keycode::Tab:
        case keycode::Escape:
        case keycode::KeypadEnter:
            return false;
        default:
            break;
    }
    if (event.characters.empty()) return false;
    for (char32_t c : unicode::toScalars(event.characters)) {
        if (isControlScalar(c) || (c >= 0xF700 && c <= 0xF8FF)) return false;
    }
    return true;
}

bool TerminalTypingTarget::continuesAtCaret(const InputEvent& event, bool terminal) {
    if (event.type != InputEventType::keyDown || (event.flags & platform::kControlFlag) != 0) return false;
    switch (event.keyCode) {
        case keycode::LeftArrow:
        case keycode::RightArrow:
        case keycode::Home:
        case keycode::End:
            return true;
        case keycode::DownArrow:
        case keycode::UpArrow:
        case keycode::PageUp:
        case keycode::PageDown:
        case keycode::Return:
        case keycode::KeypadEnter:
            return !terminal;
        default:
            return false;
    }
}

std::string TerminalTypingTarget::describe(const InputEvent& event) {
    switch (event.type) {
        case InputEventType::leftMouseDown:
        case InputEventType::rightMouseDown:
        case InputEventType::otherMouseDown:
            return "click";
        case InputEventType::scrollWheel:
            return "scroll";
        case InputEventType::keyDown:
            break;
        default:
            return "input";
    }
    if (isCommandOrControl(event)) return "shortcut";
    switch (event.keyCode) {
        case keycode::Return:
        case keycode::KeypadEnter:
            return "Return";
        case keycode::Tab:
            return "Tab";
        case keycode::Escape:
            return "Escape";
        case keycode::LeftArrow:
        case keycode::RightArrow:
        case keycode::DownArrow:
        case keycode::UpArrow:
        case keycode::Home:
        case keycode::PageUp:
        case keycode::End:
        case keycode::PageDown:
            return "navigation key";
        default:
            return "key " + std::to_string(event.keyCode);
    }
}

}  // namespace murmurly

// --- the target ---------------------------------------------------------------------------------------

namespace murmurly {

namespace {

std::optional<std::string> readAXString(platform::Accessibility& ax, const platform::AXElement& e, const char* a) {
    if (!e) return std::nullopt;
    auto value = ax.copyAttributeValue(e, a);
    if (!value) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

platform::AXElement readAXElement(platform::Accessibility& ax, const platform::AXElement& e, const char* a) {
    if (!e) return {};
    auto value = ax.copyAttributeValue(e, a);
    if (!value) return {};
    if (auto* el = std::get_if<platform::AXElement>(&*value)) return *el;
    return {};
}

bool containsSecureText(const std::optional<std::string>& s) { return s && s->find("Secure") != std::string::npos; }

}  // namespace

const std::vector<std::string_view>& TerminalTypingTarget::terminalClasses() {
    static const std::vector<std::string_view> classes = {
        "gnome-terminal-server", "gnome-terminal", "org.gnome.terminal", "org.gnome.console", "kgx", "konsole",
        "org.kde.konsole", "xterm", "uxterm", "xfce4-terminal", "tilix", "com.gexperts.tilix", "terminator",
        "alacritty", "kitty", "org.wezfurlong.wezterm", "wezterm", "wezterm-gui", "foot", "footclient",
        "com.mitchellh.ghostty", "ghostty", "urxvt", "rxvt", "urxvt-unicode", "st", "st-256color", "lxterminal",
        "mate-terminal", "warp", "dev.warp.warp", "dev.warp.warp-stable", "hyper", "qterminal", "terminology",
        "sakura", "guake", "tilda", "yakuake", "ptyxis", "cool-retro-term"};
    return classes;
}

const std::vector<std::string_view>& TerminalTypingTarget::appNames() {
    static const std::vector<std::string_view> names = {"Terminal", "iTerm2",   "iTerm",   "Ghostty",
                                                        "Warp",     "Superset", "cmux",    "Alacritty",
                                                        "kitty",    "WezTerm",  "wezterm-gui", "Hyper"};
    return names;
}

std::optional<std::string> TerminalTypingTarget::terminalReason(const std::vector<std::string>& classList,
                                                                const std::optional<std::string>& description,
                                                                const std::optional<std::string>& bundleID,
                                                                const std::string& appName) {
    for (const auto& c : classList) {
        if (c == "xterm-helper-textarea") return std::string("xterm-field");
    }
    if (description == "Terminal input") return std::string("xterm-field");
    if (bundleID) {
        const std::string lower = unicode::toLower(*bundleID);
        for (auto c : terminalClasses()) {
            if (lower == c) return std::string("bundle");
        }
    }
    for (auto n : appNames()) {
        if (appName == n) return std::string("name");
    }
    return std::nullopt;
}

std::unique_ptr<TerminalTypingTarget> TerminalTypingTarget::create(const AXEditingServices& services,
                                                                   bool allowUnreadableEditor) {
    platform::Accessibility& ax = services.accessibility;
    if (!ax.isProcessTrusted()) return nullptr;
    auto front = services.workspace.frontmostApplication();
    if (!front || front->isThisApplication) return nullptr;
    std::unique_ptr<TerminalTypingTarget> target(new TerminalTypingTarget(services, front->pid));
    target->root_ = ax.application(front->pid);
    if (target->root_) ax.setMessagingTimeout(target->root_, AXLiveTextEditor::messagingTimeout);
    target->focused_ = readAXElement(ax, target->root_, platform::kAXFocusedUIElement);
    if (target->focused_) ax.setMessagingTimeout(target->focused_, AXLiveTextEditor::messagingTimeout);

    if (allowUnreadableEditor) {
        if (!target->focused_) return nullptr;
        target->via_ = "unreadable-editor";
    } else {
        std::vector<std::string> classList;
        if (target->focused_) {
            if (auto value = ax.copyAttributeValue(target->focused_, "AXDOMClassList")) {
                if (auto* s = std::get_if<std::string>(&*value)) classList.push_back(*s);
            }
        }
        const std::optional<std::string> bundle =
            front->appId.empty() ? std::nullopt : std::optional<std::string>(front->appId);
        auto reason = terminalReason(classList, readAXString(ax, target->focused_, platform::kAXDescription), bundle,
                                     front->name);
        if (!reason) return nullptr;
        target->via_ = *reason;
        // A field of a web page needs its accessible element; a terminal window does not.
        if (*reason == "xterm-field" && !target->focused_) return nullptr;
    }
    target->window_ = readAXElement(ax, target->root_, platform::kAXFocusedWindow);
    if (target->focused_) {
        const auto role = readAXString(ax, target->focused_, platform::kAXRole);
        if (role != std::string(platform::kAXTextAreaRole) && role != std::string(platform::kAXTextFieldRole) &&
            role != std::string(platform::kAXComboBoxRole))
            return nullptr;
        if (containsSecureText(readAXString(ax, target->focused_, platform::kAXSubrole))) return nullptr;
    }
    TerminalTypingTarget* raw = target.get();
    target->monitor_ = services.inputMonitor.addGlobalMonitor(
        monitoredEvents, [raw](const platform::InputEvent& event) { raw->handleInput(event); });
    if (!target->monitor_) return nullptr;
    return target;
}

TerminalTypingTarget::TerminalTypingTarget(const AXEditingServices& services, int pid)
    : services_(services), pid_(pid) {}

TerminalTypingTarget::~TerminalTypingTarget() = default;

bool TerminalTypingTarget::pidIsFrontmost() {
    auto front = services_.workspace.frontmostApplication();
    return front && front->pid == pid_;
}

void TerminalTypingTarget::handleInput(const platform::InputEvent& event) {
    if (event.userData == marker) return;
    const bool edit = isManualTextEdit(event) || continuesAtCaret(event, true);
    if (edit && onUserEdit_ && isCurrent()) {
        auto callback = onUserEdit_;
        callback();
        return;
    }
    if (!userIntervened_) {
        userIntervened_ = true;
        intervention_ = describe(event);
    }
}

bool TerminalTypingTarget::isCurrent() {
    if (userIntervened_ || !pidIsFrontmost()) return false;
    platform::Accessibility& ax = services_.accessibility;
    if (focused_) {
        if (!(readAXElement(ax, root_, platform::kAXFocusedUIElement) == focused_)) return false;
        if (containsSecureText(readAXString(ax, focused_, platform::kAXSubrole))) return false;
    }
    if (window_ && !(readAXElement(ax, root_, platform::kAXFocusedWindow) == window_)) return false;
    return true;
}

std::optional<std::string> TerminalTypingTarget::relinquishReason() const {
    if (userIntervened_) return "user input: " + intervention_.value_or("input");
    auto front = services_.workspace.frontmostApplication();
    if (front && front->pid == pid_) return std::string("focused field changed");
    return std::string("another app came to the front");
}

void TerminalTypingTarget::replaceSuffix(int removing, const std::string& text, Completion<bool> done) {
    if ((typing_ && !typing_->finished()) || removing < 0 || !isCurrent()) return void(done(false));
    auto deletions = deleteEvents(services_.poster, removing);
    auto insertion = textEvents(services_.poster, text, false);
    if (!deletions || !insertion) return void(done(false));
    Pairs pairs = std::move(*deletions);
    pairs.insert(pairs.end(), insertion->begin(), insertion->end());
    if (pairs.empty()) return void(done(true));
    // A terminal cannot be read back: the keys of the next batch follow after one poll interval,
    // which gives the terminal the time to read the keys bound for the last one.
    TypingPlan::Checks checks{[this] { return isCurrent(); }, [](std::size_t) { return true; }};
    auto plan = TypingPlan::start(services_.poster, services_.mainQueue, std::move(pairs), std::move(checks),
                                  [done](TypingPlan::Result result) { done(result.outcome == TypingPlan::Outcome::posted); });
    if (!plan->finished()) typing_ = std::move(plan);
}

}  // namespace murmurly
