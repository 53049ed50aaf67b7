#include "delivery/ClipboardPaster.h"

#include <array>

#include "base/Crypto.h"
#include "delivery/ClipboardTextWriter.h"

namespace murmurly {

using platform::PillState;

namespace {

constexpr std::array<std::string_view, 13> kUntypeableRoles = {
    "AXButton", "AXCheckBox", "AXRadioButton", "AXMenuItem", "AXMenuBarItem", "AXWindow",   "AXList",
    "AXOutline", "AXBrowser",  "AXImage",       "AXPopUpButton", "AXSlider",   "AXDockItem"};
constexpr std::array<std::string_view, 4> kTypeableRoles = {"AXTextField", "AXTextArea", "AXComboBox", "AXWebArea"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, const std::string& s) {
    for (auto r : set) {
        if (r == s) return true;
    }
    return false;
}

}  // namespace

struct ClipboardPaster::Attempt {
    std::string id;
    std::string text;
    std::int64_t count = 0;
    std::vector<platform::ClipboardItem> saved;
    std::optional<int> pid;
    platform::AXElement focused;
    std::shared_ptr<AXLiveTextEditor> editor;
    std::unique_ptr<PasteVerification> verification;
    std::function<bool()> targetCheck;
    std::function<void()> onConfirmed;
    bool dispatched = false;  // the paste keys went out; only the verification is left
};

ClipboardPaster::ClipboardPaster(Services services) : services_(std::move(services)) {}

ClipboardPaster::~ClipboardPaster() = default;

void ClipboardPaster::log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

AXEditingServices ClipboardPaster::editingServices() {
    return {services_.accessibility, services_.workspace, services_.poster, services_.inputMonitor,
            services_.executor.main()};
}

bool ClipboardPaster::canPaste() { return services_.accessibility.isProcessTrusted(); }

void ClipboardPaster::askToPaste() { services_.accessibility.isProcessTrustedWithPrompt(); }

std::optional<bool> ClipboardPaster::focusIsTypeable() {
    auto front = services_.workspace.frontmostApplication();
    if (!front) return std::nullopt;
    auto& ax = services_.accessibility;
    platform::AXElement element = AXLiveTextEditor::focusedElement(ax, front->pid);
    if (!element) return std::nullopt;
    auto value = ax.copyAttributeValue(element, platform::kAXRole);
    const std::string* role = value ? std::get_if<std::string>(&*value) : nullptr;
    if (!role) return std::nullopt;
    if (contains(kUntypeableRoles, *role)) return false;
    if (contains(kTypeableRoles, *role)) return true;
    return std::nullopt;
}

void ClipboardPaster::putOnClipboard(const std::string& text) {
    pasteAttemptID_ = crypto::uuidString();
    timer_.cancel();
    attempt_.reset();
    services_.clipboard.clearContents();
    services_.clipboard.setString(text);
}

void ClipboardPaster::abandonPaste() {
    // A paste whose keys have not gone out yet still goes: its transcript is delivered nowhere
    // else, and the new dictation needs the clipboard only when its own transcript comes.
    if (attempt_ && !attempt_->dispatched) return;
    pasteAttemptID_ = crypto::uuidString();
    timer_.cancel();
    attempt_.reset();
}

void ClipboardPaster::pasteText(const std::string& text, std::function<bool()> targetCheck,
                                std::function<void()> onConfirmed) {
    timer_.cancel();
    // A paste still in flight holds its own transcript on the clipboard: what this one restores
    // is what that one saved, the user's.
    std::optional<std::vector<platform::ClipboardItem>> inherited;
    if (attempt_ && services_.clipboard.changeCount() == attempt_->count) inherited = std::move(attempt_->saved);
    attempt_.reset();
    auto attempt = std::make_unique<Attempt>();
    pasteAttemptID_ = crypto::uuidString();
    attempt->id = pasteAttemptID_;
    attempt->text = text;
    attempt->targetCheck = std::move(targetCheck);
    attempt->onConfirmed = std::move(onConfirmed);

    auto& clipboard = services_.clipboard;
    attempt->saved = inherited ? std::move(*inherited) : ClipboardTextWriter::snapshot(clipboard);
    clipboard.clearContents();
    if (!clipboard.setString(text)) {
        // Nothing of ours is on the clipboard: a paste now would insert something else.
        log("Paste skipped: the clipboard could not be written");
        services_.feedback.setPillState(PillState::attention);
        services_.feedback.showHUD("Transcript saved \xE2\x80\x94 click the pill to copy", 2.0);
        return;
    }
    attempt->count = clipboard.changeCount();

    if (!canPaste()) {
        log("Paste skipped: paste permission not granted. Transcript left on clipboard.");
        services_.feedback.setPillState(PillState::attention);
        services_.feedback.showHUD(std::string("\xE2\x9A\xA0\xEF\xB8\x8F Copied \xE2\x80\x94 allow ") + APP_NAME +
                                       " under Accessibility to auto-paste (click the pill for the text)",
                                   3.0);
        services_.feedback.playSound(platform::Sound::Basso);
        askToPaste();
        return;
    }
    if (focusIsTypeable() == false) {
        log("Focus doesn't look like a text field \xE2\x80\x94 pasting anyway, transcript stays on the clipboard");
    }
    if (auto front = services_.workspace.frontmostApplication()) {
        attempt->pid = front->pid;
        attempt->focused = AXLiveTextEditor::focusedElement(services_.accessibility, front->pid);
    }
    attempt->editor = AXLiveTextEditor::create(editingServices());
    if (attempt->editor) {
        const Clock& clock = services_.executor.clock();
        attempt->verification =
            PasteVerification::create(attempt->editor, text, [&clock] { return toSeconds(clock.now()); });
    }
    attempt_ = std::move(attempt);
    timer_ = services_.executor.main().schedule(seconds(dispatchDelay), [this] { dispatch(); });
}

void ClipboardPaster::cancel(const std::string& logLine, const std::optional<std::string>& hud) {
    log(logLine);
    services_.feedback.setPillState(PillState::attention);
    if (hud) services_.feedback.showHUD(*hud, 2.0);
    attempt_.reset();
}

void ClipboardPaster::dispatch() {
    if (!attempt_ || attempt_->id != pasteAttemptID_) return;
    Attempt& a = *attempt_;
    auto front = services_.workspace.frontmostApplication();
    if (services_.clipboard.changeCount() != a.count || !a.pid || !front || front->pid != *a.pid) {
        cancel("Paste cancelled before dispatch: target or clipboard changed",
               "Transcript saved \xE2\x80\x94 click the pill to copy");
        return;
    }
    if (a.focused) {
        platform::AXElement current = AXLiveTextEditor::focusedElement(services_.accessibility, *a.pid);
        if (!current || !(current == a.focused)) {
            cancel("Paste cancelled before dispatch: focused field changed",
                   "\xF0\x9F\x93\x8B Copied \xE2\x80\x94 input focus changed");
            return;
        }
    }
    if (!canPaste() || (a.targetCheck && !a.targetCheck()) || (a.verification && !a.verification->canDispatch())) {
        cancel("Input: paste cancelled before dispatch: permission, text or caret changed",
               "Transcript saved \xE2\x80\x94 input changed before paste");
        return;
    }
    auto events = ClipboardTextWriter::pasteEvents(services_.poster);
    if (!events || !services_.poster.post(events->down) || !services_.poster.post(events->up)) {
        cancel("Paste event unavailable; transcript retained on clipboard", std::nullopt);
        return;
    }
    a.dispatched = true;
    log("Input: paste dispatched; awaiting host confirmation");
    timer_ = services_.executor.main().schedule(seconds(readbackInterval), [this] { readback(); });
}

void ClipboardPaster::readback() {
    if (!attempt_ || attempt_->id != pasteAttemptID_) return;
    const auto result = attempt_->verification ? attempt_->verification->poll()
                                               : PasteVerification::Result::unverified("field does not expose readback");
    switch (result.kind) {
        case PasteVerification::Result::Kind::waiting:
            timer_ = services_.executor.main().schedule(seconds(readbackInterval), [this] { readback(); });
            return;
        case PasteVerification::Result::Kind::confirmed: {
            auto attempt = std::move(attempt_);
            log("Input: paste confirmed by text and caret readback");
            services_.feedback.setPillState(PillState::success);
            if (services_.config.autoLearn() && services_.beginCorrectionLearning) {
                services_.beginCorrectionLearning(attempt->text);
            }
            // A copy the user made meanwhile stays where it is.
            if (services_.clipboard.changeCount() == attempt->count && !attempt->saved.empty()) {
                ClipboardTextWriter::writeBack(services_.clipboard, attempt->saved);
            }
            if (attempt->onConfirmed) attempt->onConfirmed();
            return;
        }
        case PasteVerification::Result::Kind::unverified:
            log("Input: paste unverified: " + result.reason + "; no automatic retry");
            services_.feedback.setPillState(PillState::attention);
            services_.feedback.showHUD("Paste sent \xE2\x80\x94 check the field; transcript saved in the pill", 3.0);
            attempt_.reset();
            return;
    }
}

}  // namespace murmurly
