// The real app on the headless desktop: "--settings PANE" opens the window on that pane, for the
// first copy and through a second copy, and the window is a good AT-SPI citizen: walked with the
// accessibility bus's own reader, every control a user can operate has a role and a name.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/Files.h"
#include "test_support/TempDir.h"

#include <atspi/atspi.h>

namespace murmurly {
namespace {

QCoreApplication& qtApp() {
    static const bool environment = [] {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" MURMURLY_TEST_DESKTOP_DIR "/bus", 1);
        ::setenv("XDG_RUNTIME_DIR", MURMURLY_TEST_DESKTOP_DIR "/runtime", 1);
        return true;
    }();
    (void)environment;
    static int argc = 1;
    static char name[] = "settings_atspi_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

std::string take(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// The roles of controls a user operates (their cells and items are named by their text).
bool interactive(AtspiRole role) {
    switch (role) {
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
        case ATSPI_ROLE_CHECK_BOX:
        case ATSPI_ROLE_RADIO_BUTTON:
        case ATSPI_ROLE_COMBO_BOX:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_SPIN_BUTTON:
        case ATSPI_ROLE_SLIDER:
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_TABLE:
        case ATSPI_ROLE_TREE_TABLE:
        case ATSPI_ROLE_PAGE_TAB_LIST: return true;
        default: return false;
    }
}

struct Walk {
    std::vector<std::string> unnamed;  // "role at path"
    std::vector<std::string> named;    // names of the showing interactive controls
    std::vector<std::string> showing;  // names of every showing object
    int controls = 0;
};

void walk(AtspiAccessible* node, const std::string& path, Walk& out, int depth = 0) {
    if (depth > 40) return;
    const AtspiRole role = atspi_accessible_get_role(node, nullptr);
    const std::string name = take(atspi_accessible_get_name(node, nullptr));
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    const bool editable = states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
    if (states) g_object_unref(states);
    if (!showing) return;
    out.showing.push_back(name);
    const std::string roleName = take(atspi_accessible_get_role_name(node, nullptr));
    if (interactive(role) || (role == ATSPI_ROLE_TEXT && editable) || role == ATSPI_ROLE_INVALID || role == ATSPI_ROLE_UNKNOWN) {
        ++out.controls;
        if (name.empty() || role == ATSPI_ROLE_INVALID || role == ATSPI_ROLE_UNKNOWN) out.unnamed.push_back(roleName + " at " + path);
        else out.named.push_back(name);
    }
    // Cells of lists and tables carry their text; the scroll bars' buttons belong to the toolkit.
    if (role == ATSPI_ROLE_TABLE || role == ATSPI_ROLE_LIST || role == ATSPI_ROLE_SCROLL_BAR) return;
    const int n = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child) continue;
        walk(child, path + "/" + roleName + "[" + std::to_string(i) + "]", out, depth + 1);
        g_object_unref(child);
    }
}

// The settings window of the app named "Murmurly" on the accessibility bus; nullptr if none.
AtspiAccessible* settingsWindow() {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        if (take(atspi_accessible_get_name(app, nullptr)) == "Murmurly") {
            const int windows = atspi_accessible_get_child_count(app, nullptr);
            for (int w = 0; w < windows && !found; ++w) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                if (window && take(atspi_accessible_get_name(window, nullptr)) == "Murmurly Settings") found = window;
                else if (window) g_object_unref(window);
            }
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

class SettingsAtspiTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        atspi_init();
    }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            app.waitForFinished(5000);
        }
    }
    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HUSHNOTE_HOME", QString::fromStdString(home.path().string()));
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.insert("QT_QPA_PLATFORM", "xcb");
        for (const char* key : {"OPENROUTER_API_KEY", "GEMINI_API_KEY", "SONIOX_API_KEY", "XFYUN_API_KEY", "HUSHNOTE_MODEL"})
            env.remove(key);
        return env;
    }
    bool logHas(const std::string& text) const {
        auto content = files::readFile(home.path() / "hushnote.log");
        return content.ok() && content.value().find(text) != std::string::npos;
    }
    static std::string shown(const std::string& pane) { return "Settings: showing the \"" + pane + "\" pane"; }

    test::TempDir home;
    QProcess app;
};

TEST_F(SettingsAtspiTest, EachPaneOpensFromTheCommandLineAndEveryControlHasARoleAndAName) {
    app.setProcessEnvironment(environment());
    app.start(MURMURLY_BINARY, {"--settings", "rules"});
    ASSERT_TRUE(pumpUntil([&] { return logHas(shown("rules")); })) << "the first copy did not open its settings";

    const std::vector<std::pair<std::string, std::string>> panes = {
        {"general", "General"}, {"dictionary", "Dictionary"}, {"rules", "Rules"}, {"words", "Words"},
        {"activity", "Activity"}, {"account", "Account"}, {"about", "About"}};
    for (const auto& [pane, title] : panes) {
        SCOPED_TRACE(pane);
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(MURMURLY_BINARY, {"--settings", QString::fromStdString(pane)});
        ASSERT_TRUE(pumpUntil([&] { return second.state() == QProcess::NotRunning; }));
        EXPECT_EQ(second.exitCode(), 0);
        ASSERT_TRUE(pumpUntil([&] { return logHas(shown(pane)); }));
        EXPECT_EQ(app.state(), QProcess::Running);

        Walk result;
        ASSERT_TRUE(pumpUntil([&] {
            AtspiAccessible* window = settingsWindow();
            if (!window) return false;
            result = Walk{};
            walk(window, "window", result);
            g_object_unref(window);
            // The pane is drawn when its heading shows.
            return std::count(result.showing.begin(), result.showing.end(), title) > 0;
        })) << "no showing \"" << title << "\" in the settings window";
        EXPECT_GT(result.controls, 1);
        EXPECT_TRUE(result.unnamed.empty()) << ::testing::PrintToString(result.unnamed);
        EXPECT_TRUE(std::count(result.named.begin(), result.named.end(), "Sections"));
    }
}

}  // namespace
}  // namespace murmurly
