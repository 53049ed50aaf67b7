// Capturing the focused field for a rewrite (every refusal, the selection, the length limit) and
// replacing it on the fake desktop: what reaches the field, what the clipboard holds afterwards,
// and nothing pasted into a field that changed meanwhile.

#include <gtest/gtest.h>

#include "DeliveryTestDesktop.h"
#include "base/Unicode.h"
#include "delivery/FieldRewriteTarget.h"

namespace murmurly {
namespace {

using Kind = FieldRewriteTarget::Refusal::Kind;
using Outcome = FieldRewriteTarget::Outcome;
using platform::AXRange;

const platform::ClipboardItem kUserItem{{{"text/plain", "user text"}}};

// The fake desktop with a host that also selects everything on Ctrl+A.
struct RewriteDesktop : test::DeliveryTestDesktop {
    RewriteDesktop() {
        clipboard.contents = {kUserItem};
        // The host selects everything on Ctrl+A (it ignores selection writes, as the fake does).
        poster.onPost = [this](const platform::KeyboardEvent& e) {
            if (e.keyCode == platform::keycode::A && (e.flags & platform::kCommandFlag) && e.keyDown) {
                auto focused = ax.copyAttributeValue(ax.systemWide(), platform::kAXFocusedUIElement);
                auto* f = const_cast<platform::FakeElement*>(
                    platform::FakeAccessibility::fake(std::get<platform::AXElement>(*focused)));
                const auto length = unicode::utf16Length(std::get<std::string>(f->attributes[platform::kAXValue]));
                f->attributes[platform::kAXSelectedTextRange] = AXRange{0, static_cast<std::int64_t>(length)};
                return;
            }
            if (hostEdits) ax.applyKey(e, clipboard.string().value_or(""));
        };
    }
    FieldRewriteTarget::Services services() { return {executor, ax, workspace, poster, clipboard}; }
    std::variant<FieldRewriteTarget, FieldRewriteTarget::Refusal> capture() { return FieldRewriteTarget::capture(services()); }
    FieldRewriteTarget captured() {
        auto c = capture();
        EXPECT_TRUE(std::holds_alternative<FieldRewriteTarget>(c));
        return std::get<FieldRewriteTarget>(c);
    }
    std::optional<Outcome> replace(const FieldRewriteTarget& target, const std::string& text) {
        auto outcome = std::make_shared<std::optional<Outcome>>();
        int calls = 0;
        target.replace(services(), text, [outcome, &calls](Outcome o) {
            ++calls;
            *outcome = o;
        });
        EXPECT_FALSE(outcome->has_value());  // posted, never inside the call
        executor.advanceBy(seconds(2));
        EXPECT_LE(calls, 1);
        return *outcome;
    }
};

class FieldRewriteTargetTest : public ::testing::Test, public RewriteDesktop {};

TEST_F(FieldRewriteTargetTest, CaptureRefusesWhatIsNoFieldToRewrite) {
    struct Case {
        const char* what;
        std::function<void(RewriteDesktop&)> setUp;
        Kind kind;
        std::size_t count;
    } cases[] = {
        {"no trust", [](auto& t) { t.field("text", {0, 0}); t.ax.trusted = false; }, Kind::noField, 0},
        {"this app in front",
         [](auto& t) {
             t.field("text", {0, 0});
             t.workspace.frontmost->isThisApplication = true;
         },
         Kind::noField, 0},
        {"a button", [](auto& t) { t.ax.focus(t.ax.makeElement(test::kHostPid, "AXButton")); }, Kind::noField, 0},
        {"a password field",
         [](auto& t) { t.field("hunter2", {7, 0})->attributes[platform::kAXSubrole] = std::string("AXSecureTextField"); },
         Kind::secure, 0},
        {"a terminal by role",
         [](auto& t) { t.field("$ ls", {4, 0}, platform::kAXTextAreaRole)->attributes[platform::kAXSubrole] = std::string("AXTerminal"); },
         Kind::terminal, 0},
        {"a terminal by application",
         [](auto& t) {
             t.field("$ ls", {4, 0}, platform::kAXTextAreaRole);
             t.workspace.frontmost->appId = "Konsole";
         },
         Kind::terminal, 0},
        {"a selection past the end", [](auto& t) { t.field("abc", {2, 5}); }, Kind::noField, 0},
        {"only white space", [](auto& t) { t.field(" \n\t ", {0, 0}, platform::kAXTextAreaRole); }, Kind::empty, 0},
        {"a blank selection", [](auto& t) { t.field("turn on  the pump", {7, 2}); }, Kind::empty, 0},
        {"too long", [](auto& t) { t.field(" " + std::string(6001, 'a') + " ", {0, 0}); }, Kind::tooLong, 6001},
        {"too long a selection",
         [](auto& t) { t.field("x" + std::string(6001, 'a'), {1, 6001}, platform::kAXTextAreaRole); }, Kind::tooLong,
         6001},
    };
    for (const auto& c : cases) {
        RewriteDesktop t;
        c.setUp(t);
        auto result = t.capture();
        ASSERT_TRUE(std::holds_alternative<FieldRewriteTarget::Refusal>(result)) << c.what;
        EXPECT_EQ(std::get<FieldRewriteTarget::Refusal>(result).kind, c.kind) << c.what;
        EXPECT_EQ(std::get<FieldRewriteTarget::Refusal>(result).count, c.count) << c.what;
    }
    field(std::string(6000, 'a'), {0, 0});
    EXPECT_TRUE(std::holds_alternative<FieldRewriteTarget>(capture()));
}

TEST_F(FieldRewriteTargetTest, CaptureTakesTheSelectionOrElseTheWholeField) {
    field("Note: turn\xC2\xA0on the pump", {6, 16}, platform::kAXTextAreaRole);
    FieldRewriteTarget selection = captured();
    EXPECT_EQ(selection.text, "Note: turn on the pump");
    EXPECT_EQ(selection.target(), "turn on the pump");
    EXPECT_FALSE(selection.wholeField());
    EXPECT_FALSE(selection.isSingleLine);

    field("turn on the pump", {3, 0});
    FieldRewriteTarget whole = captured();
    EXPECT_EQ(whole.range, (AXRange{0, 16}));
    EXPECT_TRUE(whole.wholeField());
    EXPECT_TRUE(whole.isSingleLine);
}

TEST_F(FieldRewriteTargetTest, TheWholeFieldIsSelectedPastedOverAndConfirmedThenTheClipboardComesBack) {
    auto f = field("  turn on the pump  ", {4, 0});
    const FieldRewriteTarget target = captured();
    EXPECT_EQ(replace(target, "  Start the pump.  ")->kind, Outcome::Kind::confirmed);
    EXPECT_EQ(value(f), "  Start the pump.  ");
    EXPECT_EQ(poster.typedText(), "\xE2\x8C\x98V");
    EXPECT_EQ(clipboard.contents, std::vector<platform::ClipboardItem>{kUserItem});
}

TEST_F(FieldRewriteTargetTest, ASelectionIsReplacedAndTheRestOfTheFieldStays) {
    auto f = field("Note: turn on the pump. Thanks", {6, 17}, platform::kAXTextAreaRole);
    EXPECT_EQ(replace(captured(), "Start the pump.")->kind, Outcome::Kind::confirmed);
    EXPECT_EQ(value(f), "Note: Start the pump. Thanks");
}

TEST_F(FieldRewriteTargetTest, NothingIsPastedIntoAFieldThatChangedOrWithoutPermission) {
    struct Case {
        const char* what;
        std::function<void(RewriteDesktop&, const std::shared_ptr<platform::FakeElement>&)> change;
        std::string reason;
    } cases[] = {
        {"typed into", [](auto&, auto& f) { f->attributes[platform::kAXValue] = std::string("turn on the pumps"); },
         "the field changed while rewriting"},
        {"caret moved", [](auto&, auto& f) { f->attributes[platform::kAXSelectedTextRange] = AXRange{1, 0}; },
         "the field changed while rewriting"},
        {"another field", [](auto& t, auto&) { t.field("other", {0, 0}); }, "the field changed while rewriting"},
        {"another app", [](auto& t, auto&) { t.workspace.frontmost->pid = 7; }, "the field changed while rewriting"},
        {"no permission", [](auto& t, auto&) { t.ax.trusted = false; }, "no paste permission"},
        {"no event source", [](auto& t, auto&) { t.poster.available = false; }, "no paste event"},
    };
    for (const auto& c : cases) {
        RewriteDesktop t;
        auto f = t.field("turn on the pump", {0, 16});
        const FieldRewriteTarget target = t.captured();
        c.change(t, f);
        const std::string before = value(f);
        auto outcome = t.replace(target, "Start the pump.");
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(outcome->kind, Outcome::Kind::notPasted) << c.what;
        EXPECT_EQ(outcome->reason, c.reason) << c.what;
        EXPECT_EQ(value(f), before) << c.what;
        EXPECT_FALSE(t.poster.typedText().find("\xE2\x8C\x98V") != std::string::npos) << c.what;
    }
}

TEST_F(FieldRewriteTargetTest, AHostThatReformatsOnlyLineEndsConfirmsAndOneThatRewritesIsUnverified) {
    auto f = field("turn on the pump\nthen wait", {0, 26}, platform::kAXTextAreaRole);
    hostEdits = false;
    poster.onPost = [&](const platform::KeyboardEvent& e) {
        if (e.keyCode == platform::keycode::V && e.keyDown) f->attributes[platform::kAXValue] = std::string("1. Start the pump.\r\n2. Wait.\n");
    };
    EXPECT_EQ(replace(captured(), "1. Start the pump.\n2. Wait.")->kind, Outcome::Kind::confirmed);

    auto g = field("turn on the pump", {0, 16});
    poster.onPost = [&](const platform::KeyboardEvent& e) {
        if (e.keyCode == platform::keycode::V && e.keyDown) g->attributes[platform::kAXValue] = std::string("Start the pump!");
    };
    EXPECT_EQ(replace(captured(), "Start the pump.")->kind, Outcome::Kind::unverified);
    EXPECT_EQ(clipboard.string(), "Start the pump.");  // the rewrite stays on the clipboard
}

TEST_F(FieldRewriteTargetTest, NormalizedOnlyUnifiesLineEndsAndTrimsTheEnds) {
    EXPECT_EQ(FieldRewriteTarget::normalized(" \r\na\r\nb\rc  d\n\n"), "a\nb\nc  d");
}

}  // namespace
}  // namespace murmurly
