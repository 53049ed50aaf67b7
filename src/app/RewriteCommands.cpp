#include "app/RewriteCommands.h"

#include "base/Unicode.h"
#include "platform/KeyEvents.h"
#include "text/Glossary.h"

namespace murmurly {

namespace {

constexpr const char* kNeedsKey = "STE needs an OpenRouter key \xE2\x80\x94 Settings \xE2\x86\x92 General \xE2\x86\x92 Polish";
constexpr const char* kNoTranscript = "Click into a text field to rewrite it in STE, or dictate first";

std::string charCount(std::string_view text) { return std::to_string(unicode::characterCount(text)); }

// The note up to its first ":" — the answer after it is the user's text and stays out of the log.
std::string noteWithoutAnswer(const STEOutcome& outcome) {
    const std::string& note = outcome.note;
    if (note.starts_with("STE skipped") || note.starts_with("STE:")) return note;
    return note.substr(0, note.find(':')) + " (" + std::to_string(outcome.answerCharacters) + " chars)";
}

}  // namespace

RewriteCommands::RewriteCommands(Services services, RewriteHost& host)
    : s_(std::move(services)), host_(host), self_(std::make_shared<RewriteCommands*>(this)) {}

RewriteCommands::~RewriteCommands() { *self_ = nullptr; }

std::optional<std::string> RewriteCommands::keyOrSay() {
    auto key = s_.config.apiKey();
    if (key && !key->empty()) return key;
    hud(kNeedsKey, 2.4);
    return std::nullopt;
}

void RewriteCommands::updateBusy() {
    const Busy busy = steInFlight_ ? Busy::ste : polishInFlight_ ? Busy::polish : Busy::none;
    host_.setPopupBusy(busy);
    s_.popup.setBusy(busy);
}

void RewriteCommands::steRewrite() {
    if (host_.dictationState() != AppState::idle) return hud("STE waits for this dictation to finish", 2.0);
    if (steInFlight_) return;
    const auto key = keyOrSay();
    if (!key) return;
    auto captured = FieldRewriteTarget::capture(s_.field);
    if (auto* target = std::get_if<FieldRewriteTarget>(&captured)) return steRewriteField(*target, *key);
    const auto& refusal = std::get<FieldRewriteTarget::Refusal>(captured);
    using Kind = FieldRewriteTarget::Refusal::Kind;
    switch (refusal.kind) {
        case Kind::tooLong:
            return hud("That field is too long for STE (" + std::to_string(refusal.count) +
                           " characters) \xE2\x80\x94 select the part to rewrite",
                       2.4);
        case Kind::secure:
            log("STE ignored: the focused field is a password field");
            return hud("Not rewriting \xE2\x80\x94 that's a password field", 2.0);
        case Kind::terminal:
        case Kind::noField:
        case Kind::empty:
            log("STE: no field to rewrite (" + refusal.reason + ") \xE2\x80\x94 rewriting the last transcript");
            return steRewriteLastTranscript();
    }
}

void RewriteCommands::steRewriteLastTranscript() {
    if (steInFlight_) return;
    const std::string text = s_.last.text;
    if (unicode::trimWhitespaceAndNewlines(text).empty()) return hud(kNoTranscript, 2.0);
    if (s_.last.context && s_.last.context->isSecure()) {
        log("STE ignored: the transcript went to a password field");
        return hud("Not rewriting \xE2\x80\x94 that was a password field", 2.0);
    }
    const auto key = keyOrSay();
    if (!key) return;
    const std::string model = s_.config.steModel();
    steInFlight_ = true;
    updateBusy();
    log("STE requested for the last transcript (" + charCount(text) + " chars) via " + model);
    const bool allowNewlines = !(s_.last.context && s_.last.context->isSingleLine());
    s_.polish.steRewrite({text, key, model, allowNewlines, STERewrite::kTimeout},
                         [self = self_, text](STEOutcome outcome) {
                             if (!*self) return;
                             RewriteCommands& me = **self;
                             me.steInFlight_ = false;
                             me.updateBusy();
                             me.log(noteWithoutAnswer(outcome));
                             if (me.s_.last.text != text) {
                                 me.log("STE answer dropped \xE2\x80\x94 a newer transcript arrived first");
                                 return;
                             }
                             if (!outcome.text) return me.hud("STE rewrite didn't work \xE2\x80\x94 nothing changed", 2.4);
                             if (*outcome.text == unicode::trimWhitespaceAndNewlines(text))
                                 return me.hud("Already plain STE", 1.4);
                             me.s_.delivery.putOnClipboard(*outcome.text);
                             me.s_.presenter.setPillState(platform::PillState::success);
                             me.hud("\xE2\x9C\x93 STE \xE2\x80\x94 copied, Ctrl+V over what you dictated", 2.4);
                         });
}

void RewriteCommands::steRewriteField(const FieldRewriteTarget& target, const std::string& key) {
    const std::string model = s_.config.steModel();
    const std::string original = target.target();
    steInFlight_ = true;
    updateBusy();
    hud(std::string("Rewriting ") + (target.wholeField() ? "the field" : "the selection") + " in STE\xE2\x80\xA6",
        STERewrite::kTimeout);
    log(std::string("STE requested for ") + (target.wholeField() ? "the whole field" : "the selection") + " (" +
        charCount(original) + " chars) via " + model);
    s_.polish.steRewrite(
        {original, key, model, !target.isSingleLine, STERewrite::kTimeout},
        [self = self_, target, original](STEOutcome outcome) {
            if (!*self) return;
            RewriteCommands& me = **self;
            me.steInFlight_ = false;
            me.updateBusy();
            me.log(noteWithoutAnswer(outcome));
            if (!outcome.text) return me.hud("STE rewrite didn't work \xE2\x80\x94 your text is unchanged", 2.4);
            if (*outcome.text == unicode::trimWhitespaceAndNewlines(original)) return me.hud("Already plain STE", 1.4);
            const std::string replacement = STERewrite::replacement(original, *outcome.text);
            target.replace(me.s_.field, replacement, [self, replacement](FieldRewriteTarget::Outcome result) {
                if (!*self) return;
                RewriteCommands& owner = **self;
                using Kind = FieldRewriteTarget::Outcome::Kind;
                switch (result.kind) {
                    case Kind::confirmed:
                        owner.log("STE: field rewritten in place, confirmed by readback");
                        owner.s_.presenter.setPillState(platform::PillState::success);
                        return owner.hud("\xE2\x9C\x93 Rewritten in STE \xE2\x80\x94 Ctrl+Z undoes it", 2.4);
                    case Kind::unverified:
                        owner.log("STE: pasted into the field; it reads back differently (the host may reformat)");
                        return owner.hud("STE pasted \xE2\x80\x94 check the field (Ctrl+Z undoes it). It's on the clipboard too.",
                                      3.0);
                    case Kind::notPasted:
                        owner.log("STE: not pasted \xE2\x80\x94 " + result.reason);
                        owner.s_.delivery.putOnClipboard(replacement);
                        return owner.hud("Not pasted: " + result.reason + ". The STE text is on the clipboard.", 3.0);
                }
            });
        });
}

void RewriteCommands::polishLastTranscript() {
    if (polishInFlight_) return;
    const std::string text = s_.last.text;
    if (unicode::trimWhitespaceAndNewlines(text).empty()) return hud("Nothing dictated yet", 1.2);
    if (s_.last.context && s_.last.context->isSecure())
        return hud("Not polishing \xE2\x80\x94 that was a password field", 2.0);
    auto key = s_.hosted && s_.hosted->coversLanguage() ? std::optional<std::string>(Polish::kHostedKey)
                                                         : s_.config.apiKey();
    if (!key || key->empty())
        return hud("Polish needs an OpenRouter key \xE2\x80\x94 Settings \xE2\x86\x92 General \xE2\x86\x92 Polish", 2.4);
    PolishRequest request;
    request.text = text;
    request.key = key;
    request.screen = s_.last.screen;
    request.model = request.screen ? s_.config.polishScreenModel() : s_.config.polishModelStrong();
    if (s_.last.context) {
        request.context = s_.last.context->line();
        request.allowNewlines = !s_.last.context->isSingleLine();
    }
    request.timeout = Polish::kOnDemandTimeout;
    request.dictionary = Glossary::dictionaryWords();
    polishInFlight_ = true;
    updateBusy();
    log("Polish requested by hand (" + charCount(text) + " chars)");
    s_.polish.applyOnDemand(std::move(request), Polish::Strength::strong, [self = self_, text](PolishOutcome outcome) {
        if (!*self) return;
        RewriteCommands& me = **self;
        me.polishInFlight_ = false;
        me.updateBusy();
        if (outcome.note) me.log(*outcome.note);
        if (me.s_.last.text != text) {
            me.log("Polish answer dropped \xE2\x80\x94 a newer transcript arrived first");
            return;
        }
        if (outcome.text == text) return me.hud("Nothing to polish", 1.4);
        me.s_.delivery.putOnClipboard(outcome.text);
        me.s_.presenter.setPillState(platform::PillState::success);
        me.hud("\xE2\x9C\x93 Polished \xE2\x80\x94 copied, Ctrl+V over what you dictated", 2.4);
    });
}

void RewriteCommands::syncSTEHotKey() {
    const bool wanted = s_.config.steHotKey();
    if (hotKeyWanted_ && *hotKeyWanted_ == wanted) return;
    if (wanted) {
        hotKey_ = s_.hotKeys.registerHotKey({"s", platform::kOptionFlag}, [self = self_] {
            if (*self) (*self)->steRewrite();
        });
        log(hotKey_ ? "STE: Alt+S rewrites the focused field, or the last transcript"
                    : "STE: Alt+S is taken by another app \xE2\x80\x94 use the STE button in the popup");
    } else {
        if (hotKey_) log("STE: Alt+S handed back to other apps");
        hotKey_.reset();
    }
    hotKeyWanted_ = wanted;
    s_.popup.setSTEShortcut(hotKey_ ? kHotKeyName : "");
    updateBusy();
}

}  // namespace murmurly
