#pragma once
// What the whole-loop tests on the Wayland desktops share: the session a fixture started, a
// stand-in transcription (and chat) service on 127.0.0.1, the real app as a Wayland client with
// its own settings, and the speech played into the private audio server's virtual microphone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "delivery/DesktopHarness.h"
#include "platform/Workspace.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "speech/LocalServers.h"
#include "test_support/TempDir.h"

namespace murmurly::test {

namespace fs = std::filesystem;

inline constexpr const char* kTranscriptionPath = "/api/v1/audio/transcriptions";
inline constexpr const char* kModel = "openai/gpt-transcribe";
inline constexpr int kLaunchMs = 15000;
inline constexpr int kOutcomeMs = 10000;

inline std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A test session's variables (WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, ...), as its fixture
// wrote them into `file`.
inline std::vector<std::pair<std::string, std::string>> sessionEnvironment(const fs::path& file) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(readText(file));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

// An OpenRouter-style transcription service that answers whatever text the test chose, and its
// chat completions (Polish), which keep each request and answer `polished`.
class TranscriptionService {
public:
    TranscriptionService() {
        server_.handler = [this](const HttpExchange& x) -> HttpAnswer {
            if (x.method == "POST" && x.target == "/api/v1/chat/completions") {
                chat.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(x.body)).object());
                const QJsonObject message{{"role", "assistant"}, {"content", QString::fromStdString(polished)}};
                const QJsonObject reply{{"choices", QJsonArray{QJsonObject{{"message", message}}}}};
                return {200, QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()};
            }
            if (x.method != "POST" || x.target != kTranscriptionPath) return {404, "{}"};
            ++requests;
            return {200, QJsonDocument(QJsonObject{{"text", QString::fromStdString(answer)}})
                             .toJson(QJsonDocument::Compact)
                             .toStdString()};
        };
    }
    std::string base() const { return server_.base(); }
    std::string answer;
    int requests = 0;
    std::string polished;
    std::vector<QJsonObject> chat;

private:
    LocalHttpServer server_;
};

// `murmurly --background` as a Wayland client of the test session, with its own settings folder,
// clip folder and home.
class Murmurly {
public:
    // `polish`: the settings lines about Polish; `env`: variables that differ from this process's.
    explicit Murmurly(const std::string& serviceBase, const std::string& polish = "POLISH=0\n",
                      const std::vector<std::pair<QString, QString>>& extraEnv = {}) {
        std::ofstream(settings_.path() / ".env") << "MODEL=" << kModel << "\nOPENROUTER_API_KEY=sk-test\nOPENROUTER_BASE_URL="
                                                 << serviceBase << "\n" << polish << "AUTOLEARN=0\nSOUNDS=0\nUPDATES=0\n";
        std::ofstream(settings_.path() / "defaults.json") << R"({"AIConsentV1": true})" << "\n";
        fs::create_directories(runtime_.path() / "home");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"OPENROUTER_API_KEY", "GEMINI_API_KEY", "SONIOX_API_KEY", "XFYUN_APP_ID",
                                 "XFYUN_API_KEY", "XFYUN_API_SECRET", "HUSHNOTE_MODEL", "DISPLAY"})
            env.remove(name);
        env.insert("QT_QPA_PLATFORM", "wayland");
        env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
        env.insert("HUSHNOTE_HOME", QString::fromStdString(settings_.path().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path().string()));
        env.insert("HOME", QString::fromStdString((runtime_.path() / "home").string()));
        for (const auto& [name, value] : extraEnv) env.insert(name, value);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(MURMURLY_BINARY, {"--background"});
    }
    ~Murmurly() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!runUntil([&] { return process_.state() == QProcess::NotRunning; }, 5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    Murmurly(const Murmurly&) = delete;
    Murmurly& operator=(const Murmurly&) = delete;

    bool launched() {
        return runUntil([&] { return process_.state() == QProcess::NotRunning || log().find("Desktop: ") != std::string::npos; },
                        kLaunchMs) &&
               process_.state() == QProcess::Running;
    }
    std::string log() const { return readText(settings_.path() / "hushnote.log"); }
    bool recording() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(runtime_.path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("hushnote-") && name.ends_with(".wav")) return true;
        }
        return false;
    }
    QJsonArray history() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(readText(settings_.path() / "history.json"))).array();
    }

private:
    TempDir settings_;
    TempDir runtime_;
    QProcess process_;
};

// Makes this test process a client of the session a fixture started: its variables, a runtime
// folder of its own, and a QApplication that needs no window (the test applications it starts
// are Wayland clients). Once per process.
inline void joinWaylandSession(const fs::path& envFile, const fs::path& runtime) {
    for (const auto& [name, value] : sessionEnvironment(envFile)) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::unsetenv("DISPLAY");
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "wayland_dictation_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    ::setenv("GDK_BACKEND", "wayland", 1);
}

// `text` spoken into a WAV file.
inline fs::path speechFile(const fs::path& dir, const char* text) {
    const fs::path file = dir / "speech.wav";
    QProcess::execute("espeak-ng", {"-w", QString::fromStdString(file.string()), text});
    return file;
}

// What a suite keeps of the session it joined: a runtime folder of its own and the clip the user
// speaks. Made in SetUpTestSuite, dropped in TearDownTestSuite.
struct WaylandSuiteSession {
    WaylandSuiteSession(const fs::path& sessionDir, const char* spoken) {
        joinWaylandSession(sessionDir / "env", runtime.path());
        speech = speechFile(runtime.path(), spoken);
    }
    TempDir runtime;
    fs::path speech;
};

// The plain text on the clipboard (data control, a remote desktop session's).
inline std::string clipboardText(platform::Clipboard& clipboard) {
    for (const auto& item : clipboard.items()) {
        for (const auto& [type, data] : item.types) {
            if (type == "text/plain;charset=utf-8") return data;
        }
    }
    return "(no text)";
}

// Opens a test application as a Wayland window and gives one of its fields the focus, until
// `workspace` names it as the window in front.
inline void openField(std::unique_ptr<TestApp>& app, platform::Workspace& workspace, const std::string& toolkit,
                      const std::string& field) {
    app = std::make_unique<TestApp>(toolkit);
    ASSERT_NE(app->pid, 0) << toolkit << " test app did not start";
    ASSERT_TRUE(app->focus(field));
    ASSERT_TRUE(runUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->pid == app->pid;
    })) << toolkit << " never became the window in front";
}

// The polish request carried the window's picture as JPEG and, in its system prompt, `word` as
// read on the screen.
inline void expectScreenInPolishRequest(const QJsonObject& body, const char* word) {
    EXPECT_EQ(body["model"].toString(), "test/screen");
    const QJsonArray messages = body["messages"].toArray();
    const QString system = messages[0].toObject()["content"].toString();
    const qsizetype screen = system.indexOf("\n\nON SCREEN\n");
    ASSERT_GE(screen, 0) << system.toStdString();
    EXPECT_GT(system.indexOf(word, screen), screen) << system.mid(screen).toStdString();
    const QJsonArray parts = messages[1].toObject()["content"].toArray();
    ASSERT_EQ(parts.size(), 2);
    const QString url = parts[0].toObject()["image_url"].toObject()["url"].toString();
    ASSERT_TRUE(url.startsWith("data:image/jpeg;base64,"));
    EXPECT_TRUE(QByteArray::fromBase64(url.mid(23).toLatin1()).startsWith("\xFF\xD8\xFF"));
}

// After a dictation of `text` (the `dictations`th of the app): the field holds it, the user's
// clipboard (`userItems`, whose text is `userText`) is back whole, and the history has it first.
inline void expectPastedAndClipboardBack(TestApp& field, platform::Clipboard& clipboard, Murmurly& app,
                                         const std::string& text, const std::vector<platform::ClipboardItem>& userItems,
                                         const std::string& userText, qsizetype dictations) {
    ASSERT_TRUE(runUntil([&] { return field.value("multi") == text; }, kOutcomeMs))
        << "the field holds \"" << field.value("multi").value_or("(no answer)") << "\"";
    // Given back only after the readback confirmed the paste: by then the app owns it.
    EXPECT_TRUE(runUntil([&] { return clipboardText(clipboard) == userText; }, kOutcomeMs))
        << "the clipboard holds \"" << clipboardText(clipboard) << "\"";
    // A type asked for while the app still answers the one before it may come late: asked again.
    EXPECT_TRUE(runUntil([&] { return clipboard.items() == userItems; }, kOutcomeMs))
        << "not every type of the user's clipboard came back";
    ASSERT_TRUE(runUntil([&] { return app.history().size() == dictations; }, kOutcomeMs));
    EXPECT_EQ(app.history()[0].toObject()["text"].toString().toStdString(), text);  // newest first
}

// Plays a speech file into the virtual microphone; true once it was played whole.
inline bool playSpeech(const fs::path& speech) {
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
    player.setProcessEnvironment(env);
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start("paplay", {"--device=vmic_sink", QString::fromStdString(speech.string())});
    return runUntil([&] { return player.state() == QProcess::NotRunning; }, kOutcomeMs) &&
           player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

// `murmurly toggle`, as a desktop's custom shortcut runs it.
inline bool toggle() {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(MURMURLY_BINARY, {"toggle"});
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

}  // namespace murmurly::test
