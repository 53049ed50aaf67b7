#include "delivery/AXLiveTextEditor.h"

#include <algorithm>
#include <array>

#include "base/Unicode.h"
#include "delivery/TerminalTypingTarget.h"

namespace murmurly {

using platform::Accessibility;
using platform::AXElement;
using platform::AXRange;

namespace {

constexpr std::array<std::string_view, 3> kEditableRoles = {platform::kAXTextFieldRole, platform::kAXTextAreaRole,
                                                            platform::kAXComboBoxRole};
constexpr std::array<std::string_view, 3> kContainerRoles = {platform::kAXWindowRole, platform::kAXWebAreaRole,
                                                             platform::kAXGroupRole};

template <std::size_t N>
bool isOneOf(const std::optional<std::string>& role, const std::array<std::string_view, N>& roles) {
    if (!role) return false;
    for (auto r : roles) {
        if (*role == r) return true;
    }
    return false;
}

bool containsSecure(const std::optional<std::string>& s) { return s && s->find("Secure") != std::string::npos; }

std::optional<std::string> readString(Accessibility& ax, const AXElement& element, const char* attribute) {
    auto value = ax.copyAttributeValue(element, attribute);
    if (!value) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

std::optional<AXRange> readRange(Accessibility& ax, const AXElement& element, const char* attribute) {
    auto value = ax.copyAttributeValue(element, attribute);
    if (!value) return std::nullopt;
    if (auto* r = std::get_if<AXRange>(&*value)) return *r;
    return std::nullopt;
}

AXElement readElement(Accessibility& ax, const AXElement& element, const char* attribute) {
    auto value = ax.copyAttributeValue(element, attribute);
    if (!value) return {};
    if (auto* e = std::get_if<AXElement>(&*value)) return *e;
    return {};
}

std::optional<std::int64_t> utf16LengthAtMost(const std::string& text, std::size_t limit) {
    // A UTF-16 length never exceeds the UTF-8 byte count, so short texts need no counting.
    if (text.size() <= limit) return static_cast<std::int64_t>(unicode::utf16Length(text));
    const std::size_t length = unicode::utf16Length(text);
    if (length > limit) return std::nullopt;
    return static_cast<std::int64_t>(length);
}

// The text an edit leaves between `head` and `tail` once its first `posted` pairs have arrived:
// backspaces over the `removed` Characters, then the `inserted` ones.
struct EditProgress {
    std::string head;
    std::vector<std::string> removed;
    std::vector<std::string> inserted;
    std::string tail;

    std::string after(std::size_t posted) const {
        std::string out = head;
        const std::size_t gone = std::min(posted, removed.size());
        for (std::size_t i = 0; i + gone < removed.size(); ++i) out += removed[i];
        for (std::size_t i = 0; i < posted - gone && i < inserted.size(); ++i) out += inserted[i];
        return out + tail;
    }
};

}  // namespace

std::string AXLiveTextEditor::plainSpaces(std::string_view text) {
    static constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(kNoBreakSpace, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.push_back(' ');
        pos = hit + kNoBreakSpace.size();
    }
    out.append(text.substr(pos));
    return out;
}

AXElement AXLiveTextEditor::focusedElement(Accessibility& ax, int pid) {
    AXElement remembered;
    for (AXElement root : {ax.systemWide(), ax.application(pid)}) {
        if (!root) continue;
        ax.setMessagingTimeout(root, messagingTimeout);
        AXElement current = readElement(ax, root, platform::kAXFocusedUIElement);
        if (!current || current.pid() != pid) continue;
        for (int descents = 0;; ++descents) {
            ax.setMessagingTimeout(current, messagingTimeout);
            if (isOneOf(readString(ax, current, platform::kAXRole), kEditableRoles)) return current;
            if (descents == focusDescentLimit) break;
            AXElement next = readElement(ax, current, platform::kAXFocusedUIElement);
            if (!next || next == current || next.pid() != pid) break;
            current = next;
        }
        if (!remembered) remembered = current;
    }
    return remembered;
}

std::optional<std::string> AXLiveTextEditor::textBeforeCaret(Accessibility& ax, int pid) {
    AXElement element = focusedElement(ax, pid);
    if (!element) return std::nullopt;
    if (containsSecure(readString(ax, element, platform::kAXSubrole))) return std::nullopt;
    auto text = readString(ax, element, platform::kAXValue);
    if (!text) return std::nullopt;
    auto range = readRange(ax, element, platform::kAXSelectedTextRange);
    if (!range || range->length != 0 || range->location < 0) return std::nullopt;
    const auto length = utf16LengthAtMost(*text, maxTextLength);
    if (!length || range->location > *length) return std::nullopt;
    return plainSpaces(unicode::substrUtf16(*text, 0, static_cast<std::size_t>(range->location)));
}

std::unique_ptr<AXLiveTextEditor> AXLiveTextEditor::create(const AXEditingServices& services) {
    Accessibility& ax = services.accessibility;
    if (!ax.isProcessTrusted()) return nullptr;
    auto front = services.workspace.frontmostApplication();
    if (!front || front->isThisApplication) return nullptr;
    AXElement element = focusedElement(ax, front->pid);
    if (!element) return nullptr;

    std::unique_ptr<AXLiveTextEditor> editor(new AXLiveTextEditor(services, front->pid, element));
    AXElement ancestor = element;
    for (int i = 0; i < webAreaSearchDepth && ancestor; ++i) {
        ax.setMessagingTimeout(ancestor, messagingTimeout);
        if (readString(ax, ancestor, platform::kAXRole) == std::string(platform::kAXWebAreaRole)) {
            editor->normalizesTrailingLineBreak_ = true;
            break;
        }
        ancestor = readElement(ax, ancestor, platform::kAXParent);
    }

    ax.setMessagingTimeout(element, messagingTimeout);
    const auto role = readString(ax, element, platform::kAXRole);
    if (!isOneOf(role, kEditableRoles)) return nullptr;
    if (containsSecure(role) || containsSecure(readString(ax, element, platform::kAXSubrole))) return nullptr;
    if (!editor->snapshot()) return nullptr;

    AXLiveTextEditor* raw = editor.get();
    editor->monitor_ = services.inputMonitor.addGlobalMonitor(
        monitoredEvents, [raw](const platform::InputEvent& event) { raw->handleInput(event); });
    if (!editor->monitor_) return nullptr;
    return editor;
}

AXLiveTextEditor::AXLiveTextEditor(const AXEditingServices& services, int pid, AXElement element)
    : services_(services), pid_(pid), element_(std::move(element)) {}

AXLiveTextEditor::~AXLiveTextEditor() = default;

bool AXLiveTextEditor::pidIsFrontmost() {
    auto front = services_.workspace.frontmostApplication();
    return front && front->pid == pid_;
}

void AXLiveTextEditor::handleInput(const platform::InputEvent& event) {
    if (event.userData == TerminalTypingTarget::marker) return;
    const bool editsAtCaret =
        TerminalTypingTarget::isManualTextEdit(event) || TerminalTypingTarget::continuesAtCaret(event, false);
    if (editsAtCaret && onUserEdit_ && targetIsCurrent()) {
        // The callback may end the session that owns this editor, and with it the editor.
        auto callback = onUserEdit_;
        callback();
        return;
    }
    if (!userIntervened_) {
        userIntervened_ = true;
        intervention_ = TerminalTypingTarget::describe(event);
    }
}

std::optional<std::string> AXLiveTextEditor::relinquishReason() const {
    if (userIntervened_) return "user input: " + intervention_.value_or("input");
    auto front = services_.workspace.frontmostApplication();
    if (front && front->pid == pid_) return std::string("focused field changed");
    return std::string("another app came to the front");
}

bool AXLiveTextEditor::targetIsCurrent() {
    if (userIntervened_) return false;
    if (!pidIsFrontmost()) return false;
    Accessibility& ax = services_.accessibility;
    AXElement focused = focusedElement(ax, pid_);
    if (!focused) return true;
    if (isOneOf(readString(ax, focused, platform::kAXRole), kContainerRoles)) return true;
    return focused == element_;
}

std::optional<LiveTextSnapshot> AXLiveTextEditor::snapshot() {
    if (userIntervened_) return std::nullopt;
    if (!pidIsFrontmost()) return std::nullopt;
    Accessibility& ax = services_.accessibility;
    AXElement focused = focusedElement(ax, pid_);
    if (!focused || !(focused == element_)) return std::nullopt;
    if (containsSecure(readString(ax, element_, platform::kAXSubrole))) return std::nullopt;
    auto text = readString(ax, element_, platform::kAXValue);
    if (!text) return std::nullopt;
    const auto length = utf16LengthAtMost(*text, maxTextLength);
    if (!length) return std::nullopt;
    auto range = readRange(ax, element_, platform::kAXSelectedTextRange);
    if (!range || range->location < 0 || range->length < 0) return std::nullopt;
    if (range->location > *length || range->length > *length - range->location) return std::nullopt;
    return LiveTextSnapshot{plainSpaces(*text), TextRange{range->location, range->length}};
}

void AXLiveTextEditor::type(std::vector<platform::KeyEventPair> pairs, TypingPlan::Checks checks,
                            Completion<TypingPlan::Result> done) {
    auto plan = TypingPlan::start(services_.poster, services_.mainQueue, std::move(pairs), std::move(checks),
                                  std::move(done));
    // A finished plan is not kept: its completion may already have started the next edit.
    if (!plan->finished()) typing_ = std::move(plan);
}

void AXLiveTextEditor::replace(TextRange range, const std::string& text, const LiveTextSnapshot& in,
                               std::optional<TextRange> /*selectionAfter*/, Completion<LiveTextWriteResult> done) {
    if (typing()) return void(done(LiveTextWriteResult::rejected));
    auto current = snapshot();
    if (!current || *current != in) return void(done(LiveTextWriteResult::uncertain));

    const auto length = static_cast<std::int64_t>(unicode::utf16Length(in.text));
    std::vector<std::string> removed;
    if (range != in.selection) {
        const bool caret = in.selection.length == 0;
        const bool valid = range.location >= 0 && range.length >= 0 && range.location + range.length <= length;
        if (!caret || !valid || range.location + range.length != in.selection.location) {
            return void(done(LiveTextWriteResult::rejected));
        }
        removed = unicode::characters(unicode::substrUtf16(in.text, static_cast<std::size_t>(range.location),
                                                           static_cast<std::size_t>(range.length)));
    } else if (text.empty() && range.length > 0) {
        // Typing nothing would leave the selection in place: one Backspace removes it.
        removed = {unicode::substrUtf16(in.text, static_cast<std::size_t>(range.location),
                                        static_cast<std::size_t>(range.length))};
    }
    auto deletions = TerminalTypingTarget::deleteEvents(services_.poster, static_cast<int>(removed.size()));
    if (!deletions) return void(done(LiveTextWriteResult::rejected));
    auto insertion = TerminalTypingTarget::textEvents(services_.poster, text, true);
    if (!insertion) return void(done(LiveTextWriteResult::rejected));

    current = snapshot();
    if (!current || *current != in) return void(done(LiveTextWriteResult::uncertain));

    TerminalTypingTarget::Pairs pairs = std::move(*deletions);
    pairs.insert(pairs.end(), insertion->begin(), insertion->end());
    if (pairs.empty()) return void(done(LiveTextWriteResult::submitted));

    // What the field reads once the first pairs have arrived: the range (or selection) gives way
    // to the backspaces, then the typed Characters follow.
    const TextRange replaced = removed.empty() ? in.selection : range;
    EditProgress progress{
        unicode::substrUtf16(in.text, 0, static_cast<std::size_t>(replaced.location)), std::move(removed),
        unicode::characters(text),
        unicode::substrUtf16(in.text, static_cast<std::size_t>(replaced.location + replaced.length),
                             static_cast<std::size_t>(length - replaced.location - replaced.length))};
    TypingPlan::Checks checks{
        [this] { return !userIntervened_ && pidIsFrontmost(); },
        [this, progress = std::move(progress)](std::size_t posted) {
            auto reading = snapshot();
            if (!reading) return false;
            const std::string expected = plainSpaces(progress.after(posted));
            if (reading->text == expected) return true;
            return normalizesTrailingLineBreak_ && (reading->text == expected + "\n" || reading->text + "\n" == expected);
        }};
    type(std::move(pairs), std::move(checks), [done](TypingPlan::Result result) {
        if (result.outcome == TypingPlan::Outcome::posted) return void(done(LiveTextWriteResult::submitted));
        done(result.posted == 0 ? LiveTextWriteResult::rejected : LiveTextWriteResult::uncertain);
    });
}

void AXLiveTextEditor::repairTail(const std::string& owned, const std::string& with, Completion<bool> done) {
    if (owned.empty() || typing()) return void(done(false));
    if (!services_.accessibility.isProcessTrusted() || !pidIsFrontmost()) return void(done(false));
    auto before = textBeforeCaret(services_.accessibility, pid_);
    if (!before || before->size() < owned.size() || before->compare(before->size() - owned.size(), owned.size(), owned) != 0) {
        return void(done(false));
    }
    const auto ownedChars = unicode::characters(owned);
    const auto withChars = unicode::characters(with);
    std::size_t shared = 0;
    while (shared < ownedChars.size() && shared < withChars.size() && ownedChars[shared] == withChars[shared]) ++shared;

    auto deletions = TerminalTypingTarget::deleteEvents(services_.poster, static_cast<int>(ownedChars.size() - shared));
    if (!deletions) return void(done(false));
    std::string rest;
    for (std::size_t i = shared; i < withChars.size(); ++i) rest += withChars[i];
    auto insertion = TerminalTypingTarget::textEvents(services_.poster, rest, true);
    if (!insertion) return void(done(false));

    TerminalTypingTarget::Pairs pairs = std::move(*deletions);
    pairs.insert(pairs.end(), insertion->begin(), insertion->end());
    if (pairs.empty()) return void(done(true));

    EditProgress progress{before->substr(0, before->size() - owned.size()), {}, {}, {}};
    for (std::size_t i = 0; i < shared; ++i) progress.head += ownedChars[i];
    progress.removed.assign(ownedChars.begin() + static_cast<std::ptrdiff_t>(shared), ownedChars.end());
    progress.inserted.assign(withChars.begin() + static_cast<std::ptrdiff_t>(shared), withChars.end());
    TypingPlan::Checks checks{
        [this] { return pidIsFrontmost(); },
        [this, progress = std::move(progress)](std::size_t posted) {
            return textBeforeCaret(services_.accessibility, pid_) == plainSpaces(progress.after(posted));
        }};
    type(std::move(pairs), std::move(checks),
         [done](TypingPlan::Result result) { done(result.outcome == TypingPlan::Outcome::posted); });
}

}  // namespace murmurly
