// The context a dictation is taken with, read from the fake desktop: which application is in
// front, the role of the field a paste would reach, and the draft before its caret.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "app/DictationContext.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeDesktop.h"

namespace murmurly {

// Failures show the context, not its bytes.
static void PrintTo(const DictationContext& c, std::ostream* os) {
    *os << "{" << c.app << ", " << c.role << ", " << (c.draft ? "\"" + *c.draft + "\"" : "no draft") << "}";
}

namespace {

using platform::AXRange;

constexpr int kEditorPid = 42;

struct Desktop {
    platform::FakeWorkspace workspace;
    platform::FakeAccessibility ax;

    void front(const std::string& name, bool thisApplication = false) {
        workspace.frontmost = platform::RunningApplication{kEditorPid, name, "editor", thisApplication};
    }
    std::shared_ptr<platform::FakeElement> field(const std::string& role, const std::string& text, AXRange caret) {
        auto f = ax.makeTextField(kEditorPid, role, text, caret);
        ax.focus(f);
        return f;
    }
};

TEST(DictationContextCurrentTest, NamesTheFrontApplicationAndTheFieldAPasteWouldReach) {
    // "Dear 😀 team,\nwe met" with the caret after "team,\n": UTF-16 location 14 (the emoji is two units).
    const std::string letter = "Dear \xF0\x9F\x98\x80 team,\nwe met";
    struct Case {
        const char* name;
        std::function<void(Desktop&)> arrange;
        bool draftContext;
        std::optional<DictationContext> expected;
    };
    const std::vector<Case> cases = {
        {"no application in front", [](Desktop&) {}, true, std::nullopt},
        {"this program in front",
         [&](Desktop& d) {
             d.front("murmurly", true);
             d.field("AXTextArea", letter, {14, 0});
         },
         true, std::nullopt},
        {"not trusted: the application alone",
         [&](Desktop& d) {
             d.front("Gedit");
             d.field("AXTextArea", letter, {14, 0});
             d.ax.trusted = false;
         },
         true, DictationContext{"Gedit", "", std::nullopt}},
        {"text area with the caret in the middle",
         [&](Desktop& d) {
             d.front("Gedit");
             d.field("AXTextArea", letter, {14, 0});
         },
         true, DictationContext{"Gedit", "AXTextArea", std::string("Dear \xF0\x9F\x98\x80 team,\n")}},
        {"single-line field",
         [](Desktop& d) {
             d.front("Firefox");
             d.field("AXTextField", "Re: budget", {10, 0});
         },
         true, DictationContext{"Firefox", "AXTextField", std::string("Re: budget")}},
        {"search field by its subrole",
         [](Desktop& d) {
             d.front("Files");
             d.field("AXTextField", "invoices", {8, 0})->attributes[platform::kAXSubrole] = std::string("AXSearchField");
         },
         true, DictationContext{"Files", "AXSearchField", std::string("invoices")}},
        {"password field with draft context on",
         [](Desktop& d) {
             d.front("Login");
             d.field("AXTextField", "hunter2", {7, 0})->attributes[platform::kAXSubrole] = std::string("AXSecureTextField");
         },
         true, DictationContext{"Login", "AXSecureTextField", std::nullopt}},
        {"draft context off",
         [&](Desktop& d) {
             d.front("Gedit");
             d.field("AXTextArea", letter, {14, 0});
         },
         false, DictationContext{"Gedit", "AXTextArea", std::nullopt}},
        {"unnamed application",
         [](Desktop& d) {
             d.front("");
             d.field("AXTextField", "hello", {5, 0});
         },
         true, DictationContext{"an unnamed app", "AXTextField", std::string("hello")}},
        {"focus on a container: the field inside it, as delivery finds it",
         [&](Desktop& d) {
             d.front("Gedit");
             auto window = d.ax.makeElement(kEditorPid, "AXWindow");
             auto area = d.ax.makeTextField(kEditorPid, "AXTextArea", letter, {14, 0}, window);
             window->attributes[platform::kAXFocusedUIElement] = platform::FakeAccessibility::handle(area);
             d.ax.focus(window);
         },
         true, DictationContext{"Gedit", "AXTextArea", std::string("Dear \xF0\x9F\x98\x80 team,\n")}},
        {"nothing focused: the application alone",
         [](Desktop& d) { d.front("Gedit"); }, true, DictationContext{"Gedit", "", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop;
        c.arrange(desktop);
        const auto context = DictationContext::current(desktop.workspace, desktop.ax, c.draftContext);
        EXPECT_EQ(context, c.expected);
        if (!desktop.ax.trusted) {
            EXPECT_EQ(desktop.ax.reads, 0) << "read the tree of an untrusted process";
        }
    }
}

}  // namespace
}  // namespace murmurly
