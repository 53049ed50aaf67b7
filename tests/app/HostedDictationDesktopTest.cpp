// The hosted service with the real app: a signed-in account (account.json, SYNC_URL pointing at a
// stand-in on 127.0.0.1 that speaks the v1/pro endpoints and, for a session's stream, the Soniox
// real-time protocol), no API key of the user's own, the dictation key held on the X server's
// keyboard while synthetic speech plays into the private audio server's virtual microphone. The
// hosted transcript (and the hosted Polish when the service does the language work) lands in a Qt
// field; a requested wait is counted down before any work is sent; a refusal reaches the user in
// the service's words.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWebSocket>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "delivery/DesktopHarness.h"
#include "speech/LocalServers.h"
#include "test_support/TempDir.h"

// Xlib's macros (Status, None, Bool) would clash with the headers above: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

namespace murmurly {
namespace {

namespace fs = std::filesystem;
using test::HttpAnswer;
using test::HttpExchange;
using test::runUntil;
using test::TestApp;

constexpr const char* kToken = "kq_hosted_test_token";
constexpr const char* kFileModel = "openai/gpt-transcribe";
constexpr const char* kStreamModel = "stt-rt-v5";
constexpr const char* kSpoken = "So we ship the hosted build on Friday.";
// What the stand-in hears whatever is said, and what its Polish makes of it.
constexpr const char* kHeard = "so we ship the hosted build on friday";
constexpr const char* kPolished = "So we ship the hosted build on Friday.";
constexpr const char* kRefusal = "Your Murmurly Pro plan has ended";
constexpr int kLaunchMs = 15000;
constexpr int kOutcomeMs = 15000;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }
QJsonObject parse(const std::string& body) { return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object(); }

// The hosted service as the app uses it: what it runs, session admission (with a requested wait
// per kind of work, or a refusal), the work requests, the release, and the stream of a session.
class HostedService {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string authorization;
        QJsonObject body;
        std::string appLog;  // the app's log when the request came
    };

    explicit HostedService(std::function<std::string()> appLog) : appLog_(std::move(appLog)) {
        server_.http = [this](const HttpExchange& x) { return answer(x); };
        server_.onSocket = [this](QWebSocket* s, const HttpExchange& x) { stream(s, x); };
    }
    // The service base URL, as SYNC_URL holds it.
    std::string base() const { return "http" + server_.base().substr(2) + "/"; }

    std::vector<std::string> models;
    bool language = false;
    std::map<std::string, int> delays;  // kind → delaySeconds
    std::optional<std::string> refuse;  // admission of a "transcribe" session answered 402 with this
    int busy = 0;                       // admissions answered 409 (busy) before the next is admitted
    std::function<void(const Request&)> onWork;  // each work request and stream, as it arrives

    std::vector<Request> requests;
    int statusAnswers = 0;
    QJsonObject streamConfig;  // the stream's first frame
    qsizetype streamedBytes = 0;

    std::vector<Request> work(const std::string& action) const {
        std::vector<Request> out;
        for (const auto& r : requests) {
            if (r.path.ends_with("/" + action)) out.push_back(r);
        }
        return out;
    }
    std::string describe() const {
        std::ostringstream out;
        for (const auto& r : requests) out << "  " << r.method << " " << r.path << " " << compact(r.body).substr(0, 120) << "\n";
        return out.str();
    }

private:
    HttpAnswer answer(const HttpExchange& x) {
        Request r{x.method, x.target, x.headers.count("authorization") ? x.headers.at("authorization") : "",
                  parse(x.body), appLog_()};
        requests.push_back(r);
        if (!x.target.starts_with("/v1/pro/")) return {404, R"({"error":"not here"})"};
        if (r.authorization != std::string("Bearer ") + kToken) return {401, R"({"error":"Sign in again"})"};
        if (x.method == "GET" && x.target == "/v1/pro/status") {
            ++statusAnswers;
            QJsonArray list;
            for (const auto& m : models) list.append(QString::fromStdString(m));
            return {200, compact({{"models", list}, {"language", language}})};
        }
        if (x.method == "POST" && x.target == "/v1/pro/sessions") {
            const std::string kind = r.body["kind"].toString().toStdString();
            if (refuse && kind == "transcribe") return {402, compact({{"error", QString::fromStdString(*refuse)}})};
            if (busy > 0) {
                --busy;
                return {409, R"({"error":"Busy"})"};
            }
            const QString id = QString::fromStdString(kind + "-" + std::to_string(++sessions_));
            return {200, compact({{"id", id}, {"delaySeconds", delays[kind]}, {"requestId", r.body["requestId"]}})};
        }
        if (x.method == "DELETE") return {200, R"({"ok":true})"};
        if (onWork) onWork(r);
        if (x.target.ends_with("/transcribe")) return {200, compact({{"text", kHeard}})};
        if (x.target.ends_with("/polish")) return {200, compact({{"text", kPolished}})};
        return {404, R"({"error":"No such work"})"};
    }

    // The Soniox real-time protocol: the configuration, the audio, an empty frame for its end; the
    // answer is the final tokens and "finished".
    void stream(QWebSocket* socket, const HttpExchange& x) {
        Request r{"STREAM", x.target, x.headers.count("authorization") ? x.headers.at("authorization") : "", {},
                  appLog_()};
        requests.push_back(r);
        if (onWork) onWork(r);
        auto configured = std::make_shared<bool>(false);
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                         [this](const QByteArray& b) { streamedBytes += b.size(); });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket, configured](const QString& t) {
            if (!*configured) {
                *configured = true;
                streamConfig = parse(t.toStdString());
                return;
            }
            socket->sendTextMessage(QStringLiteral(
                R"({"tokens":[{"text":"so","is_final":true,"start_ms":300},{"text":" we ship","is_final":true,"start_ms":500},)"
                R"({"text":" the hosted build","is_final":true,"start_ms":900},{"text":" on friday","is_final":true,"start_ms":1500},)"
                R"({"text":"<fin>","is_final":true}],"finished":true})"));
        });
    }

    std::function<std::string()> appLog_;
    test::LocalWebSocketServer server_;
    int sessions_ = 0;
};

// A mapped top-level window of process `pid` named `title`, or None.
Window shownWindow(Display* d, qint64 pid, const std::string& title) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return None;
    for (unsigned i = 0; i < count && found == None; ++i) {
        char* name = nullptr;
        const bool named = XFetchName(d, children[i], &name) && name && title == name;
        if (name) XFree(name);
        if (!named) continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ours = XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                             &after, &data) == Success &&
                          data && items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
        if (data) XFree(data);
        XWindowAttributes a{};
        if (ours && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

bool windowShown(Display* d, qint64 pid, const std::string& title) { return shownWindow(d, pid, title) != None; }

// A click of the user's mouse (the X server's own pointer device, not XTest's) at the centre of
// `w`, once it has stopped moving.
bool clickWhenStill(Display* d, Window w) {
    int x = -1, y = -1;
    QElapsedTimer still;
    still.start();
    const bool settled = runUntil([&] {
        XWindowAttributes a{};
        Window child = None;
        int nx = 0, ny = 0;
        if (!XGetWindowAttributes(d, w, &a)) return false;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), a.width / 2, a.height / 2, &nx, &ny, &child);
        if (nx != x || ny != y) {
            x = nx;
            y = ny;
            still.restart();
        }
        return still.elapsed() > 300;
    }, kOutcomeMs);
    if (!settled) return false;
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(d, &count);
    XDevice* mouse = nullptr;
    for (int i = 0; i < count && !mouse; ++i) {
        if (std::string(devices[i].name) == "Xvfb mouse") mouse = XOpenDevice(d, devices[i].id);
    }
    if (devices) XFreeDeviceList(devices);
    if (!mouse) return false;
    int axes[2] = {x, y};
    XTestFakeDeviceMotionEvent(d, mouse, False, 0, axes, 2, CurrentTime);
    for (const bool down : {true, false}) XTestFakeDeviceButtonEvent(d, mouse, Button1, down, axes, 2, CurrentTime);
    XSync(d, False);
    XCloseDevice(d, mouse);
    return true;
}

class HostedDictationDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        test::application();
        speechDir_ = new test::TempDir;
        speech_ = speechDir_->path() / "speech.wav";
        QProcess::execute("espeak-ng", {"-w", QString::fromStdString(speech_.string()), kSpoken});
    }
    static void TearDownTestSuite() {
        delete speechDir_;
        speechDir_ = nullptr;
    }

    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display";
        ASSERT_TRUE(keyboard_.available());
        desktop_ = std::make_unique<test::RealDesktop>();
    }
    void TearDown() override {
        keyboard_.key("Control_R", false);
        if (HasFailure()) std::cerr << "--- hushnote.log ---\n" << log() << "--- requests ---\n" << service_.describe();
        field_.reset();
        if (app_.state() != QProcess::NotRunning) {
            app_.terminate();
            if (!app_.waitForFinished(5000)) app_.kill();
        }
        desktop_.reset();
        if (display_) XCloseDisplay(display_);
    }

    // The app signed in to the stand-in, with no key of the user's own, and a Qt field in front.
    void start(const std::string& model, const std::string& more = "") {
        std::ofstream(settings_.path() / ".env") << "MODEL=" << model << "\nSYNC_URL=" << service_.base()
                                                 << "\nSITE_URL=" << service_.base()
                                                 << "\nAUTOLEARN=0\nSOUNDS=0\nHOTKEY=Control_R\nUPDATES=0\n"
                                                 << more;
        std::ofstream(settings_.path() / "defaults.json") << R"({"AIConsentV1": true})" << "\n";
        std::ofstream(settings_.path() / "account.json") << R"({"token":")" << kToken << R"(","email":"ada@example.org"})";
        fs::permissions(settings_.path() / "account.json", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(runtime_.path() / "home");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"OPENROUTER_API_KEY", "GEMINI_API_KEY", "SONIOX_API_KEY", "XFYUN_APP_ID", "XFYUN_API_KEY",
                                 "XFYUN_API_SECRET", "HUSHNOTE_MODEL"})
            env.remove(name);
        env.insert("DISPLAY", MURMURLY_TEST_DISPLAY);
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" MURMURLY_TEST_DESKTOP_DIR "/bus");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
        env.insert("HUSHNOTE_HOME", QString::fromStdString(settings_.path().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path().string()));
        env.insert("HOME", QString::fromStdString((runtime_.path() / "home").string()));
        app_.setProcessEnvironment(env);
        app_.setProcessChannelMode(QProcess::ForwardedChannels);
        app_.start(MURMURLY_BINARY, {"--background"});
        ASSERT_TRUE(runUntil([&] { return has("Launched"); }, kLaunchMs)) << "the app never logged its launch";
        // The key gate asks what the service runs: the first answer must be in.
        ASSERT_TRUE(runUntil([&] { return service_.statusAnswers > 0; }, kLaunchMs)) << "no v1/pro/status request";
        field_ = std::make_unique<TestApp>("qt");
        ASSERT_NE(field_->pid, 0);
        ASSERT_TRUE(desktop_->focused(*field_, "multi", "AXTextArea"));
    }

    void dictate() {
        keyboard_.key("Control_R", true);
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
        player.setProcessEnvironment(env);
        player.start("paplay", {"--device=vmic_sink", QString::fromStdString(speech_.string())});
        ASSERT_TRUE(runUntil([&] { return player.state() == QProcess::NotRunning; }, kOutcomeMs));
        keyboard_.key("Control_R", false);
    }
    std::string fieldText() { return field_->value("multi").value_or("(no answer)"); }
    std::string log() const { return readText(settings_.path() / "hushnote.log"); }
    bool has(const std::string& line) const { return log().find(line) != std::string::npos; }
    std::vector<fs::path> clips() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(runtime_.path())) {
            if (e.path().extension() == ".wav") out.push_back(e.path());
        }
        return out;
    }

    static inline test::TempDir* speechDir_ = nullptr;
    static inline fs::path speech_;

    Display* display_ = nullptr;
    test::UserKeyboard keyboard_;
    test::TempDir settings_;
    test::TempDir runtime_;
    HostedService service_{[this] { return log(); }};
    QProcess app_;
    std::unique_ptr<test::RealDesktop> desktop_;
    std::unique_ptr<TestApp> field_;
};

// A finished clip of a model the service runs goes there, after the wait it asks for (counted down
// in the HUD), and so does Polish when the service does the language work.
TEST_F(HostedDictationDesktopTest, TheClipWaitsItsTurnAndTheHostedTranscriptAndPolishLandInTheField) {
    service_.models = {kFileModel};
    service_.language = true;
    service_.delays["transcribe"] = 2;
    service_.busy = 1;
    bool hudAtWork = false;
    service_.onWork = [&](const HostedService::Request& r) {
        if (r.path.ends_with("/transcribe")) hudAtWork = windowShown(display_, app_.processId(), "Murmurly message");
    };
    ASSERT_NO_FATAL_FAILURE(start(kFileModel, "POLISH=1\n"));
    ASSERT_NO_FATAL_FAILURE(dictate());

    ASSERT_TRUE(runUntil([&] { return fieldText() == kPolished; }, kOutcomeMs)) << "the field holds \"" << fieldText() << "\"";
    const auto transcribe = service_.work("transcribe");
    ASSERT_EQ(transcribe.size(), 1u);
    // The work went out once the wait was over, with the countdown on screen.
    EXPECT_NE(transcribe[0].appLog.find("Murmurly Pro: waited 2s for a session"), std::string::npos);
    EXPECT_TRUE(hudAtWork) << "no HUD while the service's wait ran out";
    const QByteArray wav = QByteArray::fromBase64(transcribe[0].body["audio"].toString().toLatin1());
    EXPECT_TRUE(wav.startsWith("RIFF")) << "the clip is not a WAV file";
    EXPECT_GT(wav.size(), 32000) << "less than a second of audio";
    EXPECT_EQ(transcribe[0].authorization, std::string("Bearer ") + kToken);
    // Admitted at the second attempt, and given back after the work.
    EXPECT_EQ(service_.work("sessions").size(), 3u);  // two for the clip, one for Polish
    EXPECT_TRUE(runUntil([&] {
        for (const auto& r : service_.requests) {
            if (r.method == "DELETE" && r.path == "/v1/pro/sessions/transcribe-1") return true;
        }
        return false;
    })) << "the clip's session was not given back";
    const auto polish = service_.work("polish");
    ASSERT_EQ(polish.size(), 1u);
    EXPECT_EQ(polish[0].body["strength"].toString(), "light");
    EXPECT_EQ(polish[0].body["text"].toString().toLower().toStdString(), kHeard);
    EXPECT_TRUE(has("Transcribing on Murmurly Pro (" + std::string(kFileModel) + ")"));
    // With no key of the user's own, any other route would have failed for the want of one.
    EXPECT_EQ(log().find("API key"), std::string::npos);
}

// A Soniox model the service runs streams through the session's socket while the key is held.
TEST_F(HostedDictationDesktopTest, ASonioxModelStreamsThroughTheServiceWhileTheKeyIsHeld) {
    service_.models = {kStreamModel};
    std::optional<bool> streamWhileHeld;
    service_.onWork = [&](const HostedService::Request& r) {
        if (r.method == "STREAM") streamWhileHeld = !has("Recording stopped");
    };
    ASSERT_NO_FATAL_FAILURE(start(kStreamModel, "POLISH=0\nLIVE_TYPING=0\n"));
    ASSERT_NO_FATAL_FAILURE(dictate());

    const std::string expected = "So we ship the hosted build on friday";
    ASSERT_TRUE(runUntil([&] { return fieldText() == expected; }, kOutcomeMs)) << "the field holds \"" << fieldText() << "\"";
    const auto streams = service_.work("stream");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].authorization, std::string("Bearer ") + kToken);
    EXPECT_EQ(streamWhileHeld, true);
    EXPECT_EQ(service_.streamConfig["model"].toString().toStdString(), kStreamModel);
    EXPECT_EQ(service_.streamConfig["audio_format"].toString(), "pcm_s16le");
    EXPECT_GT(service_.streamedBytes, 32000) << "less than a second of audio streamed";
    EXPECT_TRUE(has("Soniox: streaming through Murmurly Pro (stt-rt-v5)"));
}

// The service refuses the work: the user reads its reason, and the clip is kept for a retry. The
// retry from the pill sends the kept clip through the service's stream as a file, and a refusal
// there reads the same.
TEST_F(HostedDictationDesktopTest, ARefusalReachesTheUserInTheServicesWordsAndKeepsTheClip) {
    service_.models = {kStreamModel};
    service_.refuse = kRefusal;
    ASSERT_NO_FATAL_FAILURE(start(kStreamModel, "POLISH=0\nLIVE_TYPING=0\n"));
    ASSERT_NO_FATAL_FAILURE(dictate());

    auto count = [&](const std::string& line) {
        std::size_t n = 0;
        const std::string text = log();
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    const std::string refused = std::string("Transcription error: ") + kRefusal + " \xE2\x80\x94 clip kept for retry";
    ASSERT_TRUE(runUntil([&] { return has("Transcription error: "); }, kOutcomeMs));
    EXPECT_EQ(count(refused), 1u);
    EXPECT_EQ(clips().size(), 1u);
    EXPECT_EQ(fieldText(), "");

    const Window pill = shownWindow(display_, app_.processId(), "Murmurly pill");
    ASSERT_NE(pill, None) << "no pill to click";
    ASSERT_TRUE(clickWhenStill(display_, pill)) << "the pill never settled, or no \"Xvfb mouse\"";
    ASSERT_TRUE(runUntil([&] { return count("Transcription error: ") >= 2; }, kOutcomeMs)) << "the retry never ended";
    EXPECT_EQ(count(refused), 2u);
    EXPECT_EQ(clips().size(), 1u);
    EXPECT_TRUE(service_.work("stream").empty());
}

}  // namespace
}  // namespace murmurly
