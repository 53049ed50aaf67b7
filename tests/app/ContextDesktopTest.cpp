// The dictation context read through the real AT-SPI from the Qt and GTK 3 test windows (built
// with the delivery tests): the field's role, whether it is single-line, the draft before the
// caret (Qt counts its offsets in UTF-16 units, GTK in code points) and the password field.
#include <gtest/gtest.h>

#include <QApplication>

#include <stdlib.h>

#include <memory>
#include <ostream>

#include "app/DictationContext.h"
#include "delivery/DesktopHarness.h"

namespace murmurly {

// Failures show the context, not its bytes.
static void PrintTo(const DictationContext& c, std::ostream* os) {
    *os << "{" << c.app << ", " << c.role << ", " << (c.draft ? "\"" + *c.draft + "\"" : "no draft") << "}";
}

namespace {

using test::TestApp;

// One QApplication per process, and the app's other desktop tests make theirs first when the
// whole binary runs: this takes that one when it exists, else makes it on the same desktop.
QApplication& desktopApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    const char* bus = ::getenv("MURMURLY_TEST_SESSION_BUS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus ? bus : "unix:path=" MURMURLY_TEST_DESKTOP_DIR "/bus", 1);
    ::setenv("XDG_RUNTIME_DIR", MURMURLY_TEST_DESKTOP_DIR "/runtime", 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "app_desktop_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class ContextDesktopTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        desktopApplication();
        ax = std::make_unique<platform::AtspiAccessibility>(nullptr);
        ASSERT_TRUE(ax->isProcessTrusted()) << "the accessibility bus is not enabled";
        app = std::make_unique<TestApp>(GetParam());
        ASSERT_NE(app->pid, 0);
    }
    void TearDown() override {
        app.reset();
        ax.reset();
    }
    // Focuses the field and waits until the desktop agrees: its window in front, its field the
    // focus that delivery finds.
    bool focus(const std::string& field, const std::string& role) {
        if (!app->focus(field)) return false;
        return test::runUntil([&] {
            auto front = workspace.frontmostApplication();
            if (!front || front->pid != app->pid) return false;
            auto element = AXLiveTextEditor::focusedElement(*ax, app->pid);
            auto r = element ? ax->copyAttributeValue(element, platform::kAXRole) : std::nullopt;
            return r && std::get<std::string>(*r) == role;
        });
    }
    std::optional<DictationContext> current(bool draftContext) {
        return DictationContext::current(workspace, *ax, draftContext);
    }
    // The WM_CLASS class: Qt repeats the program's name, GTK capitalises it.
    std::string appName() const { return GetParam() == "qt" ? "qt_text_app" : "Gtk_text_app"; }

    std::unique_ptr<platform::AtspiAccessibility> ax;
    platform::X11Workspace workspace;
    std::unique_ptr<TestApp> app;
};

TEST_P(ContextDesktopTest, TextFieldsGiveTheirRoleAndTheDraftBeforeTheCaret) {
    // "héllo 😀 中文": the caret after the emoji lies 8 UTF-16 units but 7 code points in.
    const std::string mixed = "h\xC3\xA9llo \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87";
    struct Case {
        std::string field;
        std::string role;
        bool singleLine;
        std::string text;
        int caret;  // UTF-16 units
        std::string draft;
    };
    const Case cases[] = {
        {"single", "AXTextField", true, mixed, 8, "h\xC3\xA9llo \xF0\x9F\x98\x80"},
        {"multi", "AXTextArea", false, "Dear team,\n" + mixed, 19, "Dear team,\nh\xC3\xA9llo \xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Focus first: GTK selects an entry's whole text when it gains the focus.
        ASSERT_TRUE(focus(c.field, c.role));
        ASSERT_TRUE(app->set(c.field, c.text));
        ASSERT_TRUE(app->command("select " + c.field + " " + std::to_string(c.caret) + " 0", "selected " + c.field));

        std::optional<DictationContext> context;
        EXPECT_TRUE(test::runUntil([&] {
            context = current(true);
            return context && context->draft == c.draft;
        })) << ::testing::PrintToString(context);
        ASSERT_TRUE(context);
        EXPECT_EQ(context->app, appName());
        EXPECT_EQ(context->role, c.role);
        EXPECT_EQ(context->isSingleLine(), c.singleLine);
        EXPECT_FALSE(context->isSecure());

        EXPECT_EQ(current(false), (DictationContext{appName(), c.role, std::nullopt}));
    }
}

TEST_P(ContextDesktopTest, APasswordFieldIsNamedSoAndNeverGivesADraft) {
    ASSERT_TRUE(focus("password", "AXTextField"));
    ASSERT_TRUE(app->set("password", "hunter2"));
    ASSERT_TRUE(app->command("select password 3 0", "selected password"));
    const auto context = current(true);
    ASSERT_TRUE(context);
    EXPECT_EQ(*context, (DictationContext{appName(), "AXSecureTextField", std::nullopt}));
    EXPECT_TRUE(context->isSecure());
    EXPECT_FALSE(context->isSingleLine());
    EXPECT_EQ(context->line(), appName() + " \xE2\x80\x94 a password field");
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ContextDesktopTest, ::testing::Values("qt", "gtk"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace murmurly
