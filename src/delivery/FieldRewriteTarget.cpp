#include "delivery/FieldRewriteTarget.h"

#include "base/Unicode.h"
#include "delivery/AXLiveTextEditor.h"
#include "delivery/ClipboardTextWriter.h"
#include "delivery/TerminalTypingTarget.h"

namespace murmurly {

using platform::AXElement;
using platform::AXRange;

namespace {

constexpr const char* kTerminalSubrole = "AXTerminal";
constexpr const char* kSearchFieldSubrole = "AXSearchField";

std::optional<std::string> readString(platform::Accessibility& ax, const AXElement& e, const char* attribute) {
    auto value = ax.copyAttributeValue(e, attribute);
    if (!value) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

std::optional<AXRange> readRange(platform::Accessibility& ax, const AXElement& e) {
    auto value = ax.copyAttributeValue(e, platform::kAXSelectedTextRange);
    if (!value) return std::nullopt;
    if (const auto* r = std::get_if<AXRange>(&*value)) return *r;
    return std::nullopt;
}

FieldRewriteTarget::Refusal noField(std::string reason) {
    return {FieldRewriteTarget::Refusal::Kind::noField, 0, std::move(reason)};
}

bool isTextRole(const std::string& role) {
    return role == platform::kAXTextFieldRole || role == platform::kAXTextAreaRole || role == platform::kAXComboBoxRole;
}

std::string replaced(const std::string& text, AXRange range, const std::string& with) {
    const auto start = static_cast<std::size_t>(range.location);
    const auto length = static_cast<std::size_t>(range.length);
    const std::size_t total = unicode::utf16Length(text);
    return unicode::substrUtf16(text, 0, start) + with + unicode::substrUtf16(text, start + length, total);
}

}  // namespace

// One replacement in flight: the clipboard writer lives until the readback has decided.
struct FieldRewriteTarget::Run {
    FieldRewriteTarget target;
    Services services;
    std::string text;
    std::function<void(Outcome)> completion;
    std::unique_ptr<ClipboardTextWriter> writer;
    std::string expected;
    MonoTime deadline{0};
    bool done = false;

    void complete(Outcome outcome) {
        if (done) return;
        done = true;
        auto callback = std::move(completion);
        services.executor.main().post([callback = std::move(callback), outcome = std::move(outcome)] { callback(outcome); });
    }
    void notPasted(const char* reason) { complete({Outcome::Kind::notPasted, reason}); }

    std::optional<AXRange> currentSelection() { return readRange(services.accessibility, target.element); }

    // The same application in front, the same field focused, its text and selection as expected.
    bool unchanged(AXRange expectedSelection) {
        auto& ax = services.accessibility;
        auto front = services.workspace.frontmostApplication();
        if (!front || front->pid != target.pid) return false;
        if (!(AXLiveTextEditor::focusedElement(ax, target.pid) == target.element)) return false;
        auto value = readString(ax, target.element, platform::kAXValue);
        if (!value || AXLiveTextEditor::plainSpaces(*value) != target.text) return false;
        auto selection = currentSelection();
        return selection && *selection == expectedSelection;
    }
};

std::variant<FieldRewriteTarget, FieldRewriteTarget::Refusal> FieldRewriteTarget::capture(const Services& services) {
    auto& ax = services.accessibility;
    if (!ax.isProcessTrusted()) return noField("no accessibility permission");
    auto front = services.workspace.frontmostApplication();
    if (!front) return noField("no application in front");
    if (front->isThisApplication) return noField("this app is in front");
    AXElement element = AXLiveTextEditor::focusedElement(ax, front->pid);
    if (!element) {
        // Most terminals expose no accessible text at all: say so rather than "no field".
        if (auto reason = terminalReason(front->appId, front->name, {}))
            return Refusal{Refusal::Kind::terminal, 0, *reason};
        return noField("no focused element");
    }
    const auto role = readString(ax, element, platform::kAXRole);
    if (!role) return noField("the focused element has no role");
    if (!isTextRole(*role)) return noField("the focus is not a text field (" + *role + ")");
    const std::string subrole = readString(ax, element, platform::kAXSubrole).value_or("");
    if (subrole.find("Secure") != std::string::npos) return Refusal{Refusal::Kind::secure, 0, "a password field"};
    if (auto reason = terminalReason(front->appId, front->name, subrole))
        return Refusal{Refusal::Kind::terminal, 0, *reason};

    const auto value = readString(ax, element, platform::kAXValue);
    if (!value) return noField("the field's text cannot be read");
    const std::size_t length = unicode::utf16Length(*value);
    if (length > kMaxFieldUTF16) return noField("the field is too long to read");
    const auto selection = readRange(ax, element);
    if (!selection) return noField("the field's selection cannot be read");
    if (selection->location < 0 || selection->length < 0 ||
        static_cast<std::size_t>(selection->location) + static_cast<std::size_t>(selection->length) > length)
        return noField("the field's selection is out of range");

    FieldRewriteTarget target;
    target.pid = front->pid;
    target.element = element;
    target.text = AXLiveTextEditor::plainSpaces(*value);
    target.selection = *selection;
    target.range = selection->length != 0 ? *selection : AXRange{0, static_cast<std::int64_t>(length)};
    target.isSingleLine = *role == platform::kAXTextFieldRole || *role == platform::kAXComboBoxRole ||
                          subrole == kSearchFieldSubrole;
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(target.target());
    if (trimmed.empty()) return Refusal{Refusal::Kind::empty, 0, "the field is empty"};
    if (const std::size_t count = unicode::characterCount(trimmed); count > kMaxLength)
        return Refusal{Refusal::Kind::tooLong, count, "too long"};
    return target;
}

std::optional<std::string> FieldRewriteTarget::terminalReason(const std::string& appId, const std::string& name,
                                                              const std::string& subrole) {
    if (subrole == kTerminalSubrole) return "a terminal";
    for (const std::string* id : {&appId, &name}) {
        const std::string lower = unicode::toLower(*id);
        // What a rewrite would type into a terminal is a command line, not prose.
        for (auto terminal : TerminalTypingTarget::terminalClasses()) {
            if (lower == terminal) return lower + " is a terminal";
        }
    }
    return std::nullopt;
}

std::string FieldRewriteTarget::target() const {
    return unicode::substrUtf16(text, static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

bool FieldRewriteTarget::wholeField() const {
    return range.location == 0 && static_cast<std::size_t>(range.length) == unicode::utf16Length(text);
}

std::string FieldRewriteTarget::normalized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return unicode::trimWhitespaceAndNewlines(out);
}

void FieldRewriteTarget::replace(const Services& services, const std::string& newText,
                                 std::function<void(Outcome)> completion) const {
    auto run = std::make_shared<Run>(Run{*this, services, newText, std::move(completion), nullptr, {}, MonoTime{0}, false});
    Queue& main = services.executor.main();

    if (!services.accessibility.isProcessTrusted()) return run->notPasted("no paste permission");
    if (!run->unchanged(selection)) return run->notPasted("the field changed while rewriting");

    auto paste = [run] {
        auto events = ClipboardTextWriter::pasteEvents(run->services.poster);
        if (!events) return run->notPasted("no paste event");
        run->writer = std::make_unique<ClipboardTextWriter>(run->services.clipboard);
        run->writer->stage(run->text);
        run->services.poster.post(events->down);
        run->services.poster.post(events->up);
        run->expected = normalized(replaced(run->target.text, run->target.range, run->text));
        const Clock& clock = run->services.executor.clock();
        run->deadline = clock.now() + seconds(kReadbackDeadline);
        auto readback = std::make_shared<std::function<void()>>();
        *readback = [run, readback, &clock] {
            auto value = readString(run->services.accessibility, run->target.element, platform::kAXValue);
            if (value && normalized(AXLiveTextEditor::plainSpaces(*value)) == run->expected) {
                run->writer->acknowledge();
                run->services.executor.main().postDelayed(seconds(kRestoreDelay), [run, readback] {
                    run->writer->restoreIfAcknowledged();
                    run->complete({Outcome::Kind::confirmed, {}});
                    *readback = nullptr;  // the cycle ends here
                });
                return;
            }
            if (clock.now() >= run->deadline) {
                run->complete({Outcome::Kind::unverified, {}});
                *readback = nullptr;
                return;
            }
            run->services.executor.main().postDelayed(seconds(kReadbackInterval), [readback] {
                if (*readback) (*readback)();
            });
        };
        run->services.executor.main().postDelayed(seconds(kReadbackInterval), [readback] {
            if (*readback) (*readback)();
        });
    };

    if (range == selection) return paste();
    services.accessibility.setAttributeValue(element, platform::kAXSelectedTextRange, range);
    main.postDelayed(seconds(kSelectCheckDelay), [run, paste] {
        const auto now = run->currentSelection();
        if (now && *now == run->target.range) return paste();
        if (!now || !(*now == run->target.selection)) return run->notPasted("could not select the text to replace");
        // The host ignored the selection request: select everything the way the user would.
        auto& poster = run->services.poster;
        platform::KeyboardEvent down{platform::keycode::A, true, platform::kCommandFlag, {}, TerminalTypingTarget::marker};
        platform::KeyboardEvent up = down;
        up.keyDown = false;
        if (!poster.canCreateEvents() || !poster.post(down) || !poster.post(up))
            return run->notPasted("could not select the text to replace");
        run->services.executor.main().postDelayed(seconds(kSelectAllCheckDelay), [run, paste] {
            const auto after = run->currentSelection();
            if (after && *after == run->target.range) return paste();
            run->notPasted("could not select the text to replace");
        });
    });
}

}  // namespace murmurly
