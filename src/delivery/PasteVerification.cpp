#include "delivery/PasteVerification.h"

#include "base/Unicode.h"
#include "delivery/AXLiveTextEditor.h"
#include "delivery/LiveDictation.h"
#include "platform/Accessibility.h"

namespace murmurly {

std::unique_ptr<PasteVerification> PasteVerification::create(std::shared_ptr<LiveTextEditor> editor,
                                                             const std::string& pasted, Now now) {
    if (!editor || !now) return nullptr;
    auto snap = editor->snapshot();
    if (!snap) return nullptr;
    const TextRange sel = snap->selection;
    const auto length = static_cast<std::int64_t>(unicode::utf16Length(snap->text));
    if (sel.location == platform::kAXNotFound || sel.location < 0 || sel.length < 0) return nullptr;
    if (sel.location > length || sel.length > length - sel.location) return nullptr;

    std::unique_ptr<PasteVerification> v(new PasteVerification());
    v->editor_ = std::move(editor);
    v->before_ = *snap;
    const std::size_t start = unicode::byteOffsetOfUtf16(snap->text, static_cast<std::size_t>(sel.location));
    const std::size_t end =
        unicode::byteOffsetOfUtf16(snap->text, static_cast<std::size_t>(sel.location + sel.length));
    // The field is read with plain spaces for no-break ones, so that is how the paste will read.
    v->after_.text = snap->text.substr(0, start) + AXLiveTextEditor::plainSpaces(pasted) + snap->text.substr(end);
    v->after_.selection = {sel.location + static_cast<std::int64_t>(unicode::utf16Length(pasted)), 0};
    v->now_ = std::move(now);
    v->deadline_ = v->now_() + LiveDictation::acknowledgementTimeout;
    return v;
}

bool PasteVerification::canDispatch() {
    if (!editor_->targetIsCurrent()) return false;
    auto snap = editor_->snapshot();
    return snap && *snap == before_;
}

PasteVerification::Result PasteVerification::poll() {
    if (!editor_->targetIsCurrent()) return Result::unverified("target or user input changed");
    if (auto snap = editor_->snapshot()) {
        if (*snap == after_) return Result::confirmed();
        if (editor_->normalizesTrailingLineBreak() && LiveDictation::sameEditWithTrailingLineBreak(*snap, after_)) {
            return Result::confirmed();
        }
        if (snap->text != before_.text && snap->text != after_.text) {
            return Result::unverified("host changed text; insertion cannot be confirmed");
        }
    }
    if (now_() < deadline_) return Result::waiting();
    return Result::unverified("host did not confirm paste");
}

}  // namespace murmurly
