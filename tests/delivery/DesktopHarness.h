#pragma once
// The real desktop for delivery tests and benchmarks: the test-desktop script's Xvfb and buses,
// the Linux backends, and the test applications driven over their standard input.

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

#include <stdlib.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "delivery/AXLiveTextEditor.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XInputMonitor.h"
#include "platform/linux/XTestKeystrokePoster.h"

namespace murmurly::test {

// Runs the Qt event loop (the clipboard is served from it) until `done` or the time-out.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

inline QApplication& application() {
    // The headless desktop of scripts/test-desktop.sh, at its fixed paths (DISPLAY comes from
    // the test's environment); MURMURLY_TEST_SESSION_BUS names another session bus.
    static const bool environment = [] {
        const char* bus = ::getenv("MURMURLY_TEST_SESSION_BUS");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus ? bus : "unix:path=" MURMURLY_TEST_DESKTOP_DIR "/bus", 1);
        ::setenv("XDG_RUNTIME_DIR", MURMURLY_TEST_DESKTOP_DIR "/runtime", 1);
        return true;
    }();
    (void)environment;
    static int argc = 1;
    static char name[] = "delivery_desktop_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs an edit to its end (long ones are typed in batches from the main queue); nullopt when
// it did not end within the time-out.
inline std::optional<LiveTextWriteResult> replaceAndWait(LiveTextEditor& editor, TextRange range, const std::string& text,
                                                         const LiveTextSnapshot& in, int timeoutMs = 20000) {
    auto result = std::make_shared<std::optional<LiveTextWriteResult>>();
    editor.replace(range, text, in, std::nullopt, [result](LiveTextWriteResult r) { *result = r; });
    runUntil([&] { return result->has_value(); }, timeoutMs);
    return *result;
}

// One test application, "qt" or "gtk".
class TestApp {
public:
    explicit TestApp(const std::string& toolkit) : toolkit_(toolkit) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_ACCESSIBILITY", "1");
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.insert("GTK_A11Y", "atspi");
        env.remove("NO_AT_BRIDGE");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) lines_.push_back(process_.readLine().trimmed().toStdString());
        });
        const std::string program = std::string(MURMURLY_TEST_APPS_DIR) + (toolkit == "qt" ? "/qt_text_app" : "/gtk_text_app");
        process_.start(QString::fromStdString(program), {});
        const auto ready = waitFor("ready ");
        pid = ready ? std::stoi(ready->substr(6)) : 0;
    }
    ~TestApp() {
        process_.closeWriteChannel();
        process_.kill();
        process_.waitForFinished(2000);
    }
    void send(const std::string& line) {
        process_.write((line + "\n").c_str());
        process_.waitForBytesWritten(1000);
    }
    // The first line with the prefix (earlier lines are dropped).
    std::optional<std::string> waitFor(const std::string& prefix, int timeoutMs = 8000) {
        std::optional<std::string> found;
        runUntil([&] {
            while (!lines_.empty()) {
                std::string line = lines_.front();
                lines_.pop_front();
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }
    bool command(const std::string& line, const std::string& answer) {
        send(line);
        return waitFor(answer).has_value();
    }
    static std::string encode(const std::string& s) { return QUrl::toPercentEncoding(QString::fromStdString(s)).toStdString(); }
    std::optional<std::string> value(const std::string& field) {
        send("get " + field);
        // An empty value ends the line at the field's name (lines are trimmed).
        auto line = waitFor("value " + field);
        if (!line) return std::nullopt;
        const std::string encoded = line->size() > 7 + field.size() ? line->substr(7 + field.size()) : "";
        return QUrl::fromPercentEncoding(QByteArray::fromStdString(encoded)).toStdString();
    }
    bool set(const std::string& field, const std::string& text) { return command("set " + field + " " + encode(text), "set " + field); }
    bool focus(const std::string& field) { return command("focus " + field, "focused " + field); }
    bool hasLine(const std::string& prefix) {
        for (const auto& l : lines_) {
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    int pid = 0;
    const std::string toolkit_;

private:
    QProcess process_;
    std::deque<std::string> lines_;
};

// The Linux backends the delivery code runs on.
struct RealDesktop {
    RealDesktop() : executor((application(), std::make_unique<platform::QtExecutor>())) {}
    AXEditingServices services() { return {ax, workspace, poster, monitor, executor->main()}; }
    // Waits until `app` is in front and its focus is the named role.
    bool focused(TestApp& app, const std::string& field, const std::string& role) {
        if (!app.focus(field)) return false;
        return runUntil([&] {
            auto front = workspace.frontmostApplication();
            if (!front || front->pid != app.pid) return false;
            auto element = AXLiveTextEditor::focusedElement(ax, app.pid);
            auto r = element ? ax.copyAttributeValue(element, platform::kAXRole) : std::nullopt;
            return r && std::get<std::string>(*r) == role;
        });
    }

    std::unique_ptr<platform::QtExecutor> executor;
    std::vector<std::string> log;
    platform::AtspiAccessibility ax{[this](const std::string& l) { log.push_back(l); }};
    platform::X11Workspace workspace;
    platform::XTestKeystrokePoster poster;
    platform::XInputMonitor monitor;
    platform::QtClipboard clipboard;
};

// Plays the user: keys pressed on the server's own keyboard device (not the XTest one).
class UserKeyboard {
public:
    UserKeyboard();
    ~UserKeyboard();
    UserKeyboard(const UserKeyboard&) = delete;
    UserKeyboard& operator=(const UserKeyboard&) = delete;
    bool available() const;
    // `keysym` is an X keysym name ("Control_R").
    void key(const std::string& keysym, bool down);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The resource bases of this process's connections to the X server, and a way to make the server
// drop some of them (XConnections.cpp, as the next; the desktop tests only).
std::set<unsigned long> ourXConnections();
void killXConnections(const std::vector<unsigned long>& bases);
// Makes the keyboard's group (its first, second... layout) the one in effect.
bool lockKeyboardGroup(int group);

}  // namespace murmurly::test
