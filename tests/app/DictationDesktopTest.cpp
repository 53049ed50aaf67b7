// The whole dictation loop with the real app on the headless desktop: the user holds Right Ctrl on
// the X server's own keyboard while synthetic speech plays into the private audio server's virtual
// microphone; the app records, sends the clip to a transcription service on 127.0.0.1 (run by this
// process) or, for a Soniox model, streams the audio to a real-time service there while the key is
// held, and pastes the answer into a real Qt or GTK text field. Every test starts its own copy
// of the app with its own settings folder and its own clip folder, and looks at what came out: the
// field, the history file, the clip folder, the clipboard and what the service received.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <stdlib.h>
#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

namespace murmurly {
namespace {

namespace fs = std::filesystem;
using test::HttpAnswer;
using test::HttpExchange;
using test::runUntil;
using test::TestApp;

constexpr const char* kTranscriptionPath = "/api/v1/audio/transcriptions";
constexpr const char* kModel = "openai/gpt-transcribe";
constexpr const char* kApiKey = "sk-test";
// A clean sentence: cleanup leaves it as it is, so the field must hold exactly this.
constexpr const char* kTranscript = "Hello from the test.";
constexpr const char* kUserClipboard = "what the user had copied";
// A Soniox model streams while the user speaks, to the real-time service on 127.0.0.1.
constexpr const char* kStreamingModel = "stt-rt-v5";
constexpr const char* kSonioxKey = "sx-test";
constexpr const char* kRealtimePath = "/transcribe-websocket";
// The real-time service finalises "hello from the stream" whatever it hears; cleanup capitalises it.
constexpr const char* kStreamedTranscript = "Hello from the stream";
// What the speaker says; the service answers kTranscript whatever it hears.
constexpr const char* kSpoken = "Hello from the test. This is a dictation into a text field.";
// The speech as the microphone hears it, and after the app's gain, lands well above this; the
// silence of the virtual microphone (a null sink fed with zeros) is at 0.
constexpr double kSpeechRms = 300;
constexpr int kLaunchMs = 15000;
constexpr int kOutcomeMs = 10000;
// Only to show that something did not happen.
constexpr int kQuietMs = 1500;

// --- what the service received -------------------------------------------------------------------

struct Pcm {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<std::int16_t> samples;
};

std::uint32_t littleEndian(const QByteArray& b, qsizetype at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// The PCM of a RIFF/WAVE file, chunk by chunk ("fmt " and "data" wherever they are).
std::optional<Pcm> readWav(const QByteArray& wav) {
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return std::nullopt;
    Pcm pcm;
    bool haveFormat = false;
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const auto size = static_cast<qsizetype>(littleEndian(wav, at + 4, 4));
        const qsizetype body = at + 8;
        if (body + size > wav.size()) return std::nullopt;
        if (id == "fmt " && size >= 16) {
            if (littleEndian(wav, body, 2) != 1) return std::nullopt;  // integer PCM only
            pcm.channels = static_cast<int>(littleEndian(wav, body + 2, 2));
            pcm.rate = static_cast<int>(littleEndian(wav, body + 4, 4));
            pcm.bits = static_cast<int>(littleEndian(wav, body + 14, 2));
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || pcm.bits != 16) return std::nullopt;
            for (qsizetype i = body; i + 1 < body + size; i += 2)
                pcm.samples.push_back(static_cast<std::int16_t>(littleEndian(wav, i, 2)));
            return pcm;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

double rms(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::string header(const HttpExchange& x, const std::string& name) {
    auto it = x.headers.find(name);
    return it == x.headers.end() ? std::string() : it->second;
}

// The clip inside a transcription request: base64 in a JSON body ({"input_audio":{"data":...}}),
// or the "file" part of a multipart form.
std::optional<QByteArray> clipInRequest(const HttpExchange& x) {
    const std::string type = header(x, "content-type");
    const QByteArray body = QByteArray::fromStdString(x.body);
    if (type.starts_with("application/json")) {
        const QJsonObject audio = QJsonDocument::fromJson(body).object()["input_audio"].toObject();
        if (audio["format"].toString() != "wav") return std::nullopt;
        return QByteArray::fromBase64(audio["data"].toString().toLatin1());
    }
    const std::string prefix = "multipart/form-data; boundary=";
    if (!type.starts_with(prefix)) return std::nullopt;
    const QByteArray boundary = "--" + QByteArray::fromStdString(type.substr(prefix.size()));
    const qsizetype part = body.indexOf("name=\"file\"");
    const qsizetype start = part < 0 ? -1 : body.indexOf("\r\n\r\n", part);
    const qsizetype end = start < 0 ? -1 : body.indexOf("\r\n" + boundary, start);
    if (end < 0) return std::nullopt;
    return body.mid(start + 4, end - start - 4);
}

// An OpenRouter-style transcription service that answers with a fixed text or fails.
class TranscriptionService {
public:
    TranscriptionService() {
        server_.handler = [this](const HttpExchange& x) { return answer(x); };
    }
    std::string base() const { return server_.base(); }
    // Every request, to any path.
    std::size_t requestCount() const { return server_.seen.size(); }
    void succeed() { failing_ = false; }
    void fail() { failing_ = true; }
    // The requests to the transcription endpoint, oldest first.
    std::vector<HttpExchange> transcriptions() const {
        std::vector<HttpExchange> out;
        for (const auto& x : server_.seen) {
            if (x.target == kTranscriptionPath) out.push_back(x);
        }
        return out;
    }
    std::string describe() const {
        std::ostringstream out;
        for (const auto& x : server_.seen)
            out << "  " << x.method << " " << x.target << " (" << x.body.size() << " bytes, "
                << header(x, "content-type") << ")\n";
        return out.str();
    }

private:
    HttpAnswer answer(const HttpExchange& x) const {
        if (x.method != "POST" || x.target != kTranscriptionPath)
            return {404, R"({"error":{"message":"No such endpoint","code":404}})"};
        if (failing_) return {500, R"({"error":{"message":"Provider returned error","code":500}})"};
        const QJsonObject reply{{"text", kTranscript}};
        return {200, QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()};
    }

    test::LocalHttpServer server_;
    bool failing_ = false;
};

// A Soniox-style real-time service. It takes the socket, reads the configuration (the first text
// frame), keeps the PCM of the binary frames with the moment each came in, and when the client's
// empty frame says the audio is over, answers the final tokens and "finished".
class RealtimeService {
public:
    struct Frame {
        qint64 at = 0;      // ms on this service's clock
        qsizetype end = 0;  // bytes of PCM received up to and including this frame
    };

    RealtimeService() {
        clock_.start();
        server_.onSocket = [this](QWebSocket* s, const HttpExchange& x) { accept(s, x); };
    }
    std::string base() const { return server_.base(); }
    qint64 now() const { return clock_.elapsed(); }

    // The samples received before `t` on this service's clock.
    std::vector<std::int16_t> samplesBefore(qint64 t) const {
        qsizetype bytes = 0;
        for (const auto& f : frames) {
            if (f.at < t) bytes = f.end;
        }
        std::vector<std::int16_t> out;
        for (qsizetype i = 0; i + 1 < bytes; i += 2) out.push_back(static_cast<std::int16_t>(littleEndian(pcm, i, 2)));
        return out;
    }
    std::string describe(qint64 releasedAt) const {
        std::ostringstream out;
        out << "  " << connections << " connection(s), target \"" << upgrade.target << "\", configuration "
            << (config ? QJsonDocument(*config).toJson(QJsonDocument::Compact).toStdString() : "(none)") << "\n  "
            << frames.size() << " audio frames, " << pcm.size() << " bytes, the first at "
            << (frames.empty() ? std::string("(none)") : std::to_string(frames.front().at) + " ms") << "; "
            << samplesBefore(releasedAt).size() * 2 << " bytes (RMS " << std::lround(rms(samplesBefore(releasedAt)))
            << ") before the release at " << releasedAt << " ms; the end came at "
            << (endedAt ? std::to_string(*endedAt) + " ms" : "(never)") << "\n";
        for (const auto& p : problems) out << "  problem: " << p << "\n";
        return out.str();
    }

    // Sends a message of tokens to the client now (a partial result while the user speaks).
    bool send(const std::string& message) {
        if (!socket_ || !config) return false;
        socket_->sendTextMessage(QString::fromStdString(message));
        return true;
    }

    // What the service answers at the end of the audio.
    std::string finalAnswer =
        R"({"tokens":[{"text":"hello","is_final":true,"start_ms":300},{"text":" from","is_final":true,"start_ms":700},)"
        R"({"text":" the","is_final":true,"start_ms":900},{"text":" stream","is_final":true,"start_ms":1100},)"
        R"({"text":"<fin>","is_final":true}],"finished":true})";
    int connections = 0;
    HttpExchange upgrade;
    std::optional<QJsonObject> config;
    std::vector<Frame> frames;
    QByteArray pcm;
    std::optional<qint64> endedAt;  // when the empty frame came
    std::vector<std::string> problems;

private:
    void accept(QWebSocket* socket, const HttpExchange& x) {
        ++connections;
        upgrade = x;
        socket_ = socket;
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray& b) {
            if (!config) problems.push_back("audio before the configuration");
            if (endedAt) problems.push_back("audio after the end");
            pcm += b;
            frames.push_back({now(), pcm.size()});
        });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString& t) {
            if (!config) {
                const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8());
                if (!doc.isObject()) problems.push_back("a configuration that is no JSON object: " + t.toStdString());
                config = doc.object();
                return;
            }
            if (!t.isEmpty()) problems.push_back("a text frame after the configuration: " + t.toStdString());
            if (endedAt) problems.push_back("a second end");
            endedAt = now();
            socket->sendTextMessage(QString::fromStdString(finalAnswer));
        });
    }

    test::LocalWebSocketServer server_;
    QElapsedTimer clock_;
    QWebSocket* socket_ = nullptr;
};

// --- the X server: the app's windows and the user's pointer ----------------------------------------

std::optional<unsigned long> windowPid(Display* d, Window w) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> pid;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return pid;
}

// A mapped top-level window of process `pid` named `title` (WM_NAME), or None. The app's floating
// windows bypass the window manager, so they are children of the root.
Window viewableWindow(Display* d, qint64 pid, const std::string& title) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return None;
    for (unsigned i = 0; i < count && found == None; ++i) {
        char* name = nullptr;
        const bool named = XFetchName(d, children[i], &name) && name && title == name;
        if (name) XFree(name);
        if (!named || windowPid(d, children[i]) != static_cast<unsigned long>(pid)) continue;
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

std::optional<Box> rootGeometry(Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return Box{x, y, a.width, a.height};
}

int channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    return static_cast<int>((pixel & mask) >> shift);
}

// The share of a window's pixels in the pill's attention colour (an orange body).
double attentionShare(Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return 0;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                              ZPixmap);
    if (!image) return 0;
    long orange = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const int r = channel(p, image->red_mask), g = channel(p, image->green_mask),
                      b = channel(p, image->blue_mask);
            if (r > 150 && g > 70 && g < 160 && b < 70 && r - g > 40) ++orange;
        }
    }
    XDestroyImage(image);
    return static_cast<double>(orange) / (static_cast<double>(a.width) * a.height);
}

// The top-level window the user sees at a point of the screen: the last viewable child of the
// root (children come bottom to top) that holds the point.
Window topWindowAt(Display* d, int x, int y) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    Window top = None;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return None;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        if (x >= a.x && y >= a.y && x < a.x + a.width + 2 * a.border_width && y < a.y + a.height + 2 * a.border_width)
            top = children[i];
    }
    if (children) XFree(children);
    return top;
}

// "name (pid N)" of a top-level window, or of the client inside it when it is a window manager's
// frame.
std::string describeWindow(Display* d, Window w) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        std::string out = std::string("\"") + name + "\" (pid " + std::to_string(windowPid(d, w).value_or(0)) + ")";
        XFree(name);
        return out;
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    std::string out = "an unnamed window";
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            const std::string inner = describeWindow(d, children[i]);
            if (inner != "an unnamed window") {
                out = inner;
                break;
            }
        }
    }
    if (children) XFree(children);
    return out;
}

// The user's mouse: the X server's own pointer device ("Xvfb mouse"), not the XTest one.
class UserMouse {
public:
    explicit UserMouse(Display* d) : display_(d) {
        int count = 0;
        XDeviceInfo* devices = XListInputDevices(display_, &count);
        for (int i = 0; i < count; ++i) {
            if (std::string(devices[i].name) == "Xvfb mouse") device_ = XOpenDevice(display_, devices[i].id);
        }
        if (devices) XFreeDeviceList(devices);
    }
    ~UserMouse() {
        if (device_) XCloseDevice(display_, device_);
    }
    UserMouse(const UserMouse&) = delete;
    UserMouse& operator=(const UserMouse&) = delete;
    bool available() const { return device_ != nullptr; }

    void leftClick(int x, int y) {
        int axes[2] = {x, y};
        XTestFakeDeviceMotionEvent(display_, device_, False, 0, axes, 2, CurrentTime);
        for (const bool down : {true, false})
            XTestFakeDeviceButtonEvent(display_, device_, Button1, down, axes, 2, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
    XDevice* device_ = nullptr;
};

// --- the app ---------------------------------------------------------------------------------------

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One copy of `murmurly --background` with its own settings folder, its own clip folder
// (XDG_RUNTIME_DIR, private) and its own home, pointed at the test's service, desktop and sound
// server. The OpenRouter settings are there whatever the model, so that a dictation that takes
// the wrong path is seen by the test's service. `moreSettings` are further `KEY=value` lines.
class Murmurly {
public:
    explicit Murmurly(const std::string& serviceBase, const std::string& model = kModel,
                      const std::string& moreSettings = "") {
        std::ofstream(settings_.path() / ".env")
            << "MODEL=" << model << "\nOPENROUTER_API_KEY=" << kApiKey << "\nOPENROUTER_BASE_URL=" << serviceBase
            << "\nPOLISH=0\nAUTOLEARN=0\nSOUNDS=0\nHOTKEY=Control_R\nUPDATES=0\n"
            << moreSettings;
        std::ofstream(settings_.path() / "defaults.json") << R"({"AIConsentV1": true})" << "\n";
        fs::create_directories(runtime_.path() / "home");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"OPENROUTER_API_KEY", "GEMINI_API_KEY", "SONIOX_API_KEY", "XFYUN_APP_ID",
                                 "XFYUN_API_KEY", "XFYUN_API_SECRET", "HUSHNOTE_MODEL"})
            env.remove(name);
        env.insert("DISPLAY", MURMURLY_TEST_DISPLAY);
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" MURMURLY_TEST_DESKTOP_DIR "/bus");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
        env.insert("HUSHNOTE_HOME", QString::fromStdString(settings_.path().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path().string()));
        env.insert("HOME", QString::fromStdString((runtime_.path() / "home").string()));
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
        return runUntil([&] { return process_.state() == QProcess::NotRunning || log().find("Launched") != std::string::npos; },
                        kLaunchMs) &&
               process_.state() == QProcess::Running;
    }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    std::string log() const { return readText(settings_.path() / "hushnote.log"); }
    const fs::path& clipFolder() const { return runtime_.path(); }
    std::vector<fs::path> clips() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(runtime_.path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("hushnote-") && name.ends_with(".wav")) out.push_back(entry.path());
        }
        return out;
    }
    bool historyExists() const { return fs::exists(settings_.path() / "history.json"); }
    QJsonArray history() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(readText(settings_.path() / "history.json"))).array();
    }

private:
    test::TempDir settings_;
    test::TempDir runtime_;  // mkdtemp: 0700, this user's
    QProcess process_;
};

// --- the harness -------------------------------------------------------------------------------------

class DictationDesktopTest : public ::testing::Test {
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
        std::error_code ec;
        ASSERT_GT(fs::file_size(speech_, ec), 10000u) << "espeak-ng wrote no speech";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display";
        ASSERT_TRUE(keyboard_.available()) << "no \"Xvfb keyboard\" device";
        desktop_ = std::make_unique<test::RealDesktop>();
        ASSERT_TRUE(desktop_->ax.isProcessTrusted()) << "the accessibility bus is not enabled";
        app_ = startApp();
        ASSERT_TRUE(app_->launched()) << "the app never logged its launch (another copy on the test bus?)";
    }
    void TearDown() override {
        keyboard_.key("Control_R", false);
        if (HasFailure() && app_) {
            std::cerr << "--- hushnote.log ---\n"
                      << app_->log() << "--- requests ---\n"
                      << service_.describe() << "--- clips in " << app_->clipFolder() << ": "
                      << app_->clips().size() << "\n";
        }
        app_.reset();
        field_.reset();
        desktop_.reset();
        if (display_) XCloseDisplay(display_);
    }

    // The app under test, as each test's fixture configures it.
    virtual std::unique_ptr<Murmurly> startApp() { return std::make_unique<Murmurly>(service_.base()); }

    // Opens a test application and gives the named field the focus.
    void openField(const std::string& toolkit, const std::string& field, const std::string& text = "") {
        field_ = std::make_unique<TestApp>(toolkit);
        ASSERT_NE(field_->pid, 0) << toolkit << " test app did not start";
        ASSERT_TRUE(desktop_->focused(*field_, field, field == "multi" ? "AXTextArea" : "AXTextField"))
            << toolkit << " " << field << " never had the focus";
        if (!text.empty()) {
            ASSERT_TRUE(field_->set(field, text));
        }
    }

    bool playSpeech() {
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
        player.setProcessEnvironment(env);
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start("paplay", {"--device=vmic_sink", QString::fromStdString(speech_.string())});
        return runUntil([&] { return player.state() == QProcess::NotRunning; }, kOutcomeMs) &&
               player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
    }

    // The user holds the dictation key and speaks; `whileHeld` runs after the speech, with the key
    // still down. Recording is seen to start by its clip file.
    void dictate(const std::function<void()>& whileHeld = {}) {
        keyboard_.key("Control_R", true);
        ASSERT_TRUE(runUntil([&] { return !app_->clips().empty(); }, 5000)) << "holding the key recorded nothing";
        ASSERT_TRUE(playSpeech()) << "paplay failed";
        if (whileHeld) whileHeld();
        keyboard_.key("Control_R", false);
    }

    std::optional<std::string> fieldValue(const std::string& field) { return field_->value(field); }

    // The one history entry, checked against the transcript and the recording.
    void expectOneHistoryEntry(const std::string& text = kTranscript, const std::string& model = kModel) {
        const QJsonArray history = app_->history();
        ASSERT_EQ(history.size(), 1);
        const QJsonObject entry = history[0].toObject();
        EXPECT_EQ(entry["text"].toString().toStdString(), text);
        EXPECT_EQ(entry["model"].toString().toStdString(), model);
        EXPECT_GT(entry["seconds"].toDouble(), 1.0);  // the speech alone lasts longer
        EXPECT_TRUE(entry["date"].isDouble());
    }

    // The speech reached the service: one WAV of 16-bit PCM that is not silence.
    void expectSpeechIn(const HttpExchange& request) {
        EXPECT_EQ(header(request, "authorization"), std::string("Bearer ") + kApiKey);
        const auto clip = clipInRequest(request);
        ASSERT_TRUE(clip) << "no clip in the request (" << header(request, "content-type") << ")";
        const auto pcm = readWav(*clip);
        ASSERT_TRUE(pcm) << "the clip is not 16-bit PCM WAV";
        EXPECT_EQ(pcm->channels, 1);
        EXPECT_EQ(pcm->rate, 16000);
        EXPECT_GT(pcm->samples.size(), 16000u) << "less than a second";
        EXPECT_GT(rms(pcm->samples), kSpeechRms) << "the clip is silent";
    }

    static inline test::TempDir* speechDir_ = nullptr;
    static inline fs::path speech_;

    Display* display_ = nullptr;
    test::UserKeyboard keyboard_;
    TranscriptionService service_;
    std::unique_ptr<test::RealDesktop> desktop_;
    std::unique_ptr<TestApp> field_;
    std::unique_ptr<Murmurly> app_;
};

// --- 1. speech lands in the focused field --------------------------------------------------------------

class SpeechLandsTest : public DictationDesktopTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SpeechLandsTest, InTheFocusedFieldWithHistoryAndTheUsersClipboardBack) {
    ASSERT_NO_FATAL_FAILURE(openField(GetParam(), "multi"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(kUserClipboard);
    ASSERT_TRUE(runUntil([&] { return clipboard->ownsClipboard(); }));

    ASSERT_NO_FATAL_FAILURE(dictate());

    ASSERT_TRUE(runUntil([&] { return fieldValue("multi") == kTranscript; }, kOutcomeMs))
        << "the field holds \"" << fieldValue("multi").value_or("(no answer)") << "\"";
    // The paste went through the clipboard, which the app hands back to the user once the text is
    // confirmed in the field (the app owns it then: this process's copy was taken for the paste).
    EXPECT_TRUE(runUntil([&] { return !clipboard->ownsClipboard() && clipboard->text() == kUserClipboard; },
                         kOutcomeMs))
        << "the clipboard holds \"" << clipboard->text().toStdString() << "\"";
    ASSERT_TRUE(runUntil([&] { return app_->history().size() == 1; }, kOutcomeMs));
    expectOneHistoryEntry();
    const auto requests = service_.transcriptions();
    ASSERT_EQ(requests.size(), 1u);
    expectSpeechIn(requests[0]);
    EXPECT_TRUE(runUntil([&] { return app_->clips().empty(); })) << "the delivered clip was left behind";
}

INSTANTIATE_TEST_SUITE_P(Toolkits, SpeechLandsTest, ::testing::Values("qt", "gtk"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// --- 2. Return while the key is held ---------------------------------------------------------------------

TEST_F(DictationDesktopTest, ReturnDuringTheHoldSavesTheTranscriptAndInsertsNothing) {
    // The single-line field: Return itself adds nothing to it.
    const std::string before = "Typed before dictating";
    ASSERT_NO_FATAL_FAILURE(openField("qt", "single", before));

    ASSERT_NO_FATAL_FAILURE(dictate([&] {
        keyboard_.key("Return", true);
        keyboard_.key("Return", false);
    }));

    ASSERT_TRUE(runUntil([&] { return app_->history().size() == 1; }, kOutcomeMs)) << "nothing saved to history";
    expectOneHistoryEntry();
    ASSERT_EQ(service_.transcriptions().size(), 1u);
    expectSpeechIn(service_.transcriptions()[0]);
    // A paste would come right after the history entry: give it the time it would take.
    QElapsedTimer quiet;
    quiet.start();
    runUntil([&] { return quiet.elapsed() > kQuietMs; }, kQuietMs + 1000);
    EXPECT_EQ(fieldValue("single").value_or("(no answer)"), before);
}

// --- 3. a chord is a shortcut, not a dictation ----------------------------------------------------------

TEST_F(DictationDesktopTest, AChordWithTheDictationKeySendsNothingAndKeepsNothing) {
    ASSERT_NO_FATAL_FAILURE(openField("qt", "single"));
    const qint64 pid = app_->pid();
    auto hudShown = [&] { return viewableWindow(display_, pid, "Murmurly message") != None; };
    ASSERT_TRUE(runUntil([&] { return !hudShown(); })) << "a message from the launch never went away";

    bool hudSeen = false;
    auto watch = [&](int ms) {
        QElapsedTimer t;
        t.start();
        runUntil([&] {
            hudSeen = hudSeen || hudShown();
            return t.elapsed() > ms;
        }, ms + 1000);
    };
    // Right Ctrl+C, with Right Ctrl held on well past the hold threshold, as after a copy.
    keyboard_.key("Control_R", true);
    keyboard_.key("c", true);
    keyboard_.key("c", false);
    watch(1000);
    keyboard_.key("Control_R", false);
    watch(kQuietMs);

    EXPECT_TRUE(service_.transcriptions().empty()) << "the shortcut was sent for transcription";
    EXPECT_TRUE(app_->clips().empty()) << "a clip was left in " << app_->clipFolder();
    EXPECT_TRUE(!app_->historyExists() || app_->history().isEmpty()) << "the shortcut reached the history";
    EXPECT_FALSE(hudSeen) << "a message was shown for a shortcut";
    EXPECT_TRUE(app_->running());
}

// --- 4. a failing service, and the retry from the pill ------------------------------------------------

TEST_F(DictationDesktopTest, AFailedTranscriptionKeepsTheClipAndThePillRetriesIt) {
    ASSERT_NO_FATAL_FAILURE(openField("gtk", "multi"));
    service_.fail();
    ASSERT_NO_FATAL_FAILURE(dictate());

    ASSERT_TRUE(runUntil([&] { return service_.transcriptions().size() == 1; }, kOutcomeMs))
        << "nothing reached the service";
    // The pill turns to its attention colour and stays put once it has shrunk to that state.
    const qint64 pid = app_->pid();
    Window pill = None;
    std::optional<Box> settled;
    QElapsedTimer still;
    still.start();
    ASSERT_TRUE(runUntil([&] {
        pill = viewableWindow(display_, pid, "Murmurly pill");
        if (pill == None || attentionShare(display_, pill) < 0.2) return false;
        const auto now = rootGeometry(display_, pill);
        if (now != settled) {
            settled = now;
            still.restart();
        }
        return still.elapsed() > 300;
    }, kOutcomeMs))
        << "the pill never showed the attention state";
    const auto kept = app_->clips();
    ASSERT_EQ(kept.size(), 1u) << "the failed clip is not kept for a retry";
    EXPECT_GT(fs::file_size(kept[0]), 16000u);
    EXPECT_EQ(fieldValue("multi").value_or("(no answer)"), "");
    EXPECT_TRUE(!app_->historyExists() || app_->history().isEmpty());

    // The user can only click what is in sight: nothing may cover the pill.
    const int x = settled->x + settled->width / 2, y = settled->y + settled->height / 2;
    const Window seen = topWindowAt(display_, x, y);
    ASSERT_EQ(seen, pill) << "the pill is covered at its centre by " << describeWindow(display_, seen)
                          << "; the text app's pid is " << field_->pid;
    service_.succeed();
    UserMouse mouse(display_);
    ASSERT_TRUE(mouse.available()) << "no \"Xvfb mouse\" device";
    mouse.leftClick(x, y);

    ASSERT_TRUE(runUntil([&] { return fieldValue("multi") == kTranscript; }, kOutcomeMs))
        << "the retry never reached the field (it holds \"" << fieldValue("multi").value_or("(no answer)") << "\")";
    EXPECT_TRUE(runUntil([&] { return app_->clips().empty(); })) << "the retried clip was not deleted";
    ASSERT_TRUE(runUntil([&] { return app_->history().size() == 1; }, kOutcomeMs));
    expectOneHistoryEntry();
    const auto requests = service_.transcriptions();
    ASSERT_EQ(requests.size(), 2u);
    expectSpeechIn(requests[1]);
    // The retry sent the kept recording, not a new one.
    const auto first = readWav(clipInRequest(requests[0]).value_or(QByteArray()));
    const auto second = readWav(clipInRequest(requests[1]).value_or(QByteArray()));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->samples.size(), second->samples.size());
}

// --- 5. a Soniox model streams while the key is held -------------------------------------------------

class StreamingDictationDesktopTest : public DictationDesktopTest {
protected:
    std::unique_ptr<Murmurly> startApp() override {
        return std::make_unique<Murmurly>(service_.base(), kStreamingModel,
                                          std::string("SONIOX_API_KEY=") + kSonioxKey +
                                              "\nSONIOX_WS_URL=" + realtime_.base() + "\n");
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "--- real-time service ---\n" << realtime_.describe(releasedAt_);
        DictationDesktopTest::TearDown();
    }

    RealtimeService realtime_;
    qint64 releasedAt_ = -1;  // on the real-time service's clock
};

TEST_F(StreamingDictationDesktopTest, TheSpeechStreamsDuringTheHoldAndTheFinalTextLandsInTheField) {
    ASSERT_NO_FATAL_FAILURE(openField("qt", "multi"));

    ASSERT_NO_FATAL_FAILURE(dictate([&] { releasedAt_ = realtime_.now(); }));

    ASSERT_TRUE(runUntil([&] { return fieldValue("multi") == kStreamedTranscript; }, kOutcomeMs))
        << "the field holds \"" << fieldValue("multi").value_or("(no answer)") << "\"";
    ASSERT_TRUE(runUntil([&] { return app_->history().size() == 1; }, kOutcomeMs));
    expectOneHistoryEntry(kStreamedTranscript, kStreamingModel);
    EXPECT_TRUE(runUntil([&] { return app_->clips().empty(); })) << "the streamed clip was left behind";
    EXPECT_EQ(service_.requestCount(), 0u) << "OpenRouter was asked:\n" << service_.describe();

    EXPECT_EQ(realtime_.connections, 1);
    EXPECT_EQ(realtime_.upgrade.target, kRealtimePath);
    EXPECT_EQ(header(realtime_.upgrade, "authorization"), std::string("Bearer ") + kSonioxKey);
    ASSERT_TRUE(realtime_.config) << "no configuration frame";
    EXPECT_EQ((*realtime_.config)["model"].toString().toStdString(), kStreamingModel);
    EXPECT_EQ((*realtime_.config)["audio_format"].toString().toStdString(), "pcm_s16le");
    EXPECT_EQ((*realtime_.config)["sample_rate"].toInt(), 16000);
    EXPECT_EQ((*realtime_.config)["num_channels"].toInt(), 1);
    EXPECT_EQ(realtime_.problems, std::vector<std::string>{});
    // The speech went out while the user spoke, not as a clip after the release nor in one burst
    // at its end: the audio that came in before the key went up holds most of the speech, a good
    // part of it had come a second earlier, and the end came after the release.
    const auto held = realtime_.samplesBefore(releasedAt_);
    EXPECT_GT(held.size(), 2u * 16000u) << "less than two seconds streamed during the hold";
    EXPECT_GT(rms(held), kSpeechRms) << "what streamed during the hold is silent";
    EXPECT_GT(realtime_.samplesBefore(releasedAt_ - 1000).size(), 16000u)
        << "less than a second had streamed a second before the release";
    ASSERT_TRUE(realtime_.endedAt) << "the stream was never ended";
    EXPECT_GE(*realtime_.endedAt, releasedAt_);
    std::cout << "[ info ] " << realtime_.describe(releasedAt_);
}

// --- 5. the soak (scripts/soak.sh; skipped unless MURMURLY_SOAK_DICTATIONS is set) -----------------

long procStatus(qint64 pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

long openFds(qint64 pid) {
    std::error_code ec;
    long n = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// Many dictations in a row into one field with a short clip each: resident memory and open
// descriptors at the start and the end, no clip left behind, the history capped at 200.
class SoakDesktopTest : public DictationDesktopTest {
protected:
    static void SetUpTestSuite() {
        DictationDesktopTest::SetUpTestSuite();
        shortSpeech_ = speechDir_->path() / "short.wav";
        QProcess::execute("espeak-ng", {"-s", "220", "-w", QString::fromStdString(shortSpeech_.string()), "Hello there."});
    }
    void SetUp() override {
        if (!std::getenv("MURMURLY_SOAK_DICTATIONS")) GTEST_SKIP() << "set MURMURLY_SOAK_DICTATIONS (scripts/soak.sh)";
        DictationDesktopTest::SetUp();
    }
    // Holds the key for the short clip, plus enough to be a hold rather than a tap.
    void dictateShort() {
        keyboard_.key("Control_R", true);
        ASSERT_TRUE(runUntil([&] { return !app_->clips().empty(); }, 5000)) << "holding the key recorded nothing";
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", MURMURLY_TEST_PULSE_SERVER);
        player.setProcessEnvironment(env);
        player.start("paplay", {"--device=vmic_sink", QString::fromStdString(shortSpeech_.string())});
        ASSERT_TRUE(runUntil([&] { return player.state() == QProcess::NotRunning; }, kOutcomeMs));
        QElapsedTimer held;
        held.start();
        runUntil([&] { return held.elapsed() > 400; }, 1000);
        keyboard_.key("Control_R", false);
    }
    // Lines of the log that say a transcript was delivered, counted from where the last call left off.
    std::size_t transcriptLines() {
        const std::string log = app_->log();
        for (std::size_t at = log.find("Transcript (", logOffset_); at != std::string::npos;
             at = log.find("Transcript (", at + 1)) {
            ++transcripts_;
            logOffset_ = at + 1;
        }
        return transcripts_;
    }

    static inline fs::path shortSpeech_;
    std::size_t logOffset_ = 0;
    std::size_t transcripts_ = 0;
};

TEST_F(SoakDesktopTest, ManyDictationsLeaveMemoryAndDescriptorsFlat) {
    const int n = std::max(1, std::atoi(std::getenv("MURMURLY_SOAK_DICTATIONS")));
    ASSERT_NO_FATAL_FAILURE(openField("qt", "multi"));
    const qint64 pid = app_->pid();
    struct Sample {
        int after;
        long rssKb, fds;
    };
    std::vector<Sample> samples{{0, procStatus(pid, "VmRSS"), openFds(pid)}};
    auto report = [&] {
        for (const auto& s : samples)
            std::cout << "[ soak ] after " << s.after << " dictations: RSS " << s.rssKb << " kB, " << s.fds << " open fds\n";
    };
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    for (int i = 1; i <= n; ++i) {
        ASSERT_NO_FATAL_FAILURE(dictateShort()) << "dictation " << i;
        const bool delivered = runUntil([&] { return transcriptLines() >= static_cast<std::size_t>(i) && app_->clips().empty(); },
                                        kOutcomeMs);
        if (!delivered) {
            report();
            FAIL() << "dictation " << i << " was not delivered (" << transcripts_ << " transcripts, " << app_->clips().size()
                   << " clips)";
        }
        done = i;
        // Let the paste and its clipboard hand-back finish before the next press.
        QElapsedTimer settle;
        settle.start();
        runUntil([&] { return settle.elapsed() > 300; }, 1000);
        if (i == 10 || i % 100 == 0 || i == n) samples.push_back({i, procStatus(pid, "VmRSS"), openFds(pid)});
    }
    report();
    std::cout << "[ soak ] " << done << " dictations in " << clock.elapsed() / 1000 << " s\n";
    EXPECT_TRUE(app_->clips().empty()) << "clips left behind";
    ASSERT_TRUE(runUntil([&] { return app_->history().size() == std::min(n, 200); }, kOutcomeMs))
        << "history holds " << app_->history().size();
    // Descriptors stay where they were once warm (10 dictations in: the audio stream, the
    // network manager's sockets).
    if (n > 10) {
        EXPECT_LE(samples.back().fds, samples[1].fds + 2);
    }
    EXPECT_EQ(service_.transcriptions().size(), static_cast<std::size_t>(n));
    const std::string field = fieldValue("multi").value_or("");
    std::size_t pasted = 0;
    for (std::size_t at = field.find(kTranscript); at != std::string::npos; at = field.find(kTranscript, at + 1)) ++pasted;
    std::cout << "[ soak ] the field holds " << pasted << " transcripts\n";
    EXPECT_EQ(pasted, static_cast<std::size_t>(n));
}

// --- 6. live typing: the words appear in the field while the key is held ---------------------------

// A Soniox message of tokens 400 ms apart, final or provisional; `finished` ends the stream.
std::string tokens(const std::vector<std::string>& words, bool final, bool finished = false) {
    std::string out = "{\"tokens\":[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ",";
        out += "{\"text\":\"" + words[i] + "\",\"is_final\":" + (final ? "true" : "false") +
               ",\"start_ms\":" + std::to_string(300 + 400 * i) + "}";
    }
    if (finished) out += ",{\"text\":\"<fin>\",\"is_final\":true}";
    out += "]";
    if (finished) out += ",\"finished\":true";
    return out + "}";
}

class LiveTypingDesktopTest : public StreamingDictationDesktopTest,
                              public ::testing::WithParamInterface<std::string> {};

TEST_P(LiveTypingDesktopTest, PartialsGrowInTheFieldWhileTheKeyIsHeldAndTheFinalTextEndsIt) {
    ASSERT_NO_FATAL_FAILURE(openField(GetParam(), "multi"));
    const std::vector<std::string> final = {"hello", " world", " this", " is", " live", " typing"};
    realtime_.finalAnswer = tokens(final, true, true);
    // Growing text, a revision of the last word, a revision of an earlier one, and more words.
    const std::vector<std::vector<std::string>> partials = {
        {"hello"},
        {"hello", " wor"},
        {"hello", " world", " this"},
        {"hello", " world", " these"},
        {"hello", " word", " this", " is"},
        {"hello", " world", " this", " is", " live"},
    };

    QElapsedTimer held;
    held.start();
    keyboard_.key("Control_R", true);
    ASSERT_TRUE(runUntil([&] { return realtime_.config.has_value(); }, 5000)) << "no stream started";
    for (const auto& words : partials) {
        std::string text;
        for (const auto& w : words) text += w;
        ASSERT_TRUE(realtime_.send(tokens(words, false)));
        ASSERT_TRUE(runUntil([&] { return fieldValue("multi") == text; }, kOutcomeMs))
            << "while the key is held the field holds \"" << fieldValue("multi").value_or("(no answer)")
            << "\" instead of \"" << text << "\"";
    }
    // Held well past the threshold that tells a hold from a tap.
    runUntil([&] { return held.elapsed() > 1200; }, 3000);
    releasedAt_ = realtime_.now();
    keyboard_.key("Control_R", false);

    // Cleanup capitalises the final transcript: the field ends exactly as it.
    const std::string expected = "Hello world this is live typing";
    ASSERT_TRUE(runUntil([&] { return fieldValue("multi") == expected; }, kOutcomeMs))
        << "the field holds \"" << fieldValue("multi").value_or("(no answer)") << "\"";
    ASSERT_TRUE(runUntil([&] { return app_->history().size() == 1; }, kOutcomeMs));
    EXPECT_EQ(app_->history()[0].toObject()["text"].toString().toStdString(), expected);
    EXPECT_TRUE(runUntil([&] {
        return app_->log().find("Input: live insertion confirmed by text and caret readback") != std::string::npos;
    }, kOutcomeMs));
    const std::string log = app_->log();
    EXPECT_NE(log.find("Input: mode=keyboard-with-AX-readback app="), std::string::npos);
    EXPECT_NE(log.find("Input: first words typed after"), std::string::npos);
    EXPECT_EQ(log.find("live typing paused"), std::string::npos);
    EXPECT_EQ(service_.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, LiveTypingDesktopTest, ::testing::Values("qt", "gtk"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// A terminal without an accessible field: xterm, recognised by its X11 class, typed into with
// keystrokes. The program in it records the line as a terminal line editor would (Backspace
// deletes a character) so that the test can read what the keystrokes made of it.
class XtermLiveTypingTest : public StreamingDictationDesktopTest {
protected:
    void TearDown() override {
        if (xterm_.state() != QProcess::NotRunning) {
            xterm_.kill();
            xterm_.waitForFinished(2000);
        }
        StreamingDictationDesktopTest::TearDown();
    }
    bool openXterm() {
        const fs::path reader = dir_.path() / "line.py";
        std::ofstream(reader) << "import os, sys, tty, codecs\n"
                                 "tty.setraw(0)\n"
                                 "out = sys.argv[1]\n"
                                 "line = []\n"
                                 "decode = codecs.getincrementaldecoder('utf-8')()\n"
                                 "def save():\n"
                                 "    open(out + '.tmp', 'w').write(''.join(line))\n"
                                 "    os.rename(out + '.tmp', out)\n"
                                 "save()\n"
                                 "while True:\n"
                                 "    for c in decode.decode(os.read(0, 64)):\n"
                                 "        if c in '\\x7f\\x08':\n"
                                 "            if line: line.pop()\n"
                                 "        else: line.append(c)\n"
                                 "    save()\n";
        line_ = dir_.path() / "line.txt";
        xterm_.start("xterm", {"-e", "python3", QString::fromStdString(reader.string()),
                               QString::fromStdString(line_.string())});
        return runUntil([&] { return fs::exists(line_); }, 8000);
    }
    std::string line() const { return readText(line_); }

    test::TempDir dir_;
    fs::path line_;
    QProcess xterm_;
};

TEST_F(XtermLiveTypingTest, PartialsAreTypedAsKeystrokesWithBackspaceCorrections) {
    ASSERT_TRUE(openXterm()) << "xterm did not start";
    const std::vector<std::string> final = {"hello", " world", " this", " is", " live", " typing"};
    realtime_.finalAnswer = tokens(final, true, true);
    const std::vector<std::vector<std::string>> partials = {
        {"hello"},
        {"hello", " wor"},
        {"hello", " world", " this"},
        {"hello", " world", " these"},
        {"hello", " world", " this", " is", " live"},
    };
    QElapsedTimer held;
    held.start();
    keyboard_.key("Control_R", true);
    ASSERT_TRUE(runUntil([&] { return realtime_.config.has_value(); }, 5000)) << "no stream started";
    for (const auto& words : partials) {
        std::string text;
        for (const auto& w : words) text += w;
        ASSERT_TRUE(realtime_.send(tokens(words, false)));
        ASSERT_TRUE(runUntil([&] { return line() == text; }, kOutcomeMs))
            << "while the key is held the terminal holds \"" << line() << "\" instead of \"" << text << "\"";
    }
    runUntil([&] { return held.elapsed() > 1200; }, 3000);
    releasedAt_ = realtime_.now();
    keyboard_.key("Control_R", false);

    const std::string expected = "Hello world this is live typing";
    ASSERT_TRUE(runUntil([&] { return line() == expected; }, kOutcomeMs)) << "the terminal holds \"" << line() << "\"";
    ASSERT_TRUE(runUntil([&] { return app_->history().size() == 1; }, kOutcomeMs));
    const std::string log = app_->log();
    EXPECT_NE(log.find("Input: mode=terminal-live app=xterm via=bundle"), std::string::npos);
    EXPECT_TRUE(runUntil([&] {
        return app_->log().find("Input: keyboard events sent; host readback unavailable") != std::string::npos;
    }, kOutcomeMs));
    EXPECT_EQ(log.find("live typing paused"), std::string::npos);
}

// The user types in the field during a dictation started with a tap (so no key is held): what is
// there stays, and only speech after the edit is typed, at the new caret.
TEST_P(LiveTypingDesktopTest, TheUsersOwnTypingRebasesAndOnlyLaterSpeechIsTyped) {
    ASSERT_NO_FATAL_FAILURE(openField(GetParam(), "multi"));
    realtime_.finalAnswer = R"({"tokens":[{"text":"hello","is_final":true,"start_ms":300},)"
                            R"({"text":" world","is_final":true,"start_ms":700},)"
                            R"({"text":" again","is_final":true,"start_ms":60000},)"
                            R"({"text":"<fin>","is_final":true}],"finished":true})";
    keyboard_.key("Control_R", true);
    keyboard_.key("Control_R", false);
    ASSERT_TRUE(runUntil([&] { return realtime_.config.has_value(); }, 5000)) << "no stream started";
    ASSERT_TRUE(realtime_.send(tokens({"hello", " world"}, false)));
    ASSERT_TRUE(runUntil([&] { return fieldValue("multi") == "hello world"; }, kOutcomeMs))
        << "the field holds \"" << fieldValue("multi").value_or("(no answer)") << "\"";
    // Well after the chord window, and once the session has read its own write back (an edit
    // while that is still under way is an outside change, not the user's; a loaded machine reads
    // slowly), the user adds ", ".
    QElapsedTimer pause;
    pause.start();
    runUntil([&] { return pause.elapsed() > 1500; }, 3000);
    for (const char* key : {"comma", "space"}) {
        keyboard_.key(key, true);
        keyboard_.key(key, false);
    }
    ASSERT_TRUE(runUntil([&] { return fieldValue("multi") == "hello world, "; }, kOutcomeMs));
    // The recogniser revises the old words (too late for the field) and hears a new one.
    ASSERT_TRUE(realtime_.send(R"({"tokens":[{"text":"hello","is_final":false,"start_ms":300},)"
                               R"({"text":" word","is_final":false,"start_ms":700},)"
                               R"({"text":" again","is_final":false,"start_ms":60000}]})"));
    ASSERT_TRUE(runUntil([&] { return fieldValue("multi") == "hello world, again"; }, kOutcomeMs))
        << "the field holds \"" << fieldValue("multi").value_or("(no answer)") << "\"";
    releasedAt_ = realtime_.now();
    keyboard_.key("Control_R", true);
    keyboard_.key("Control_R", false);
    ASSERT_TRUE(runUntil([&] { return app_->history().size() == 1; }, kOutcomeMs));
    QElapsedTimer quiet;
    quiet.start();
    runUntil([&] { return quiet.elapsed() > kQuietMs; }, kQuietMs + 1000);
    EXPECT_EQ(fieldValue("multi").value_or("(no answer)"), "hello world, again");
    EXPECT_EQ(app_->log().find("live typing paused"), std::string::npos);
}

// Return while the key is held: what was typed live stays, the final transcript is saved to the
// history and not inserted.
TEST_P(LiveTypingDesktopTest, ReturnEndsTheDictationWithoutTheFinalInsert) {
    ASSERT_NO_FATAL_FAILURE(openField(GetParam(), "single"));
    realtime_.finalAnswer = tokens({"hello", " world", " and", " more"}, true, true);
    keyboard_.key("Control_R", true);
    ASSERT_TRUE(runUntil([&] { return realtime_.config.has_value(); }, 5000)) << "no stream started";
    ASSERT_TRUE(realtime_.send(tokens({"hello", " world"}, false)));
    ASSERT_TRUE(runUntil([&] { return fieldValue("single") == "hello world"; }, kOutcomeMs))
        << "the field holds \"" << fieldValue("single").value_or("(no answer)") << "\"";
    // Long enough a recording that it is not thrown away as too short, however late it started.
    QElapsedTimer pause;
    pause.start();
    runUntil([&] { return pause.elapsed() > 400 && app_->log().find("Recording started") != std::string::npos; }, 3000);
    pause.restart();
    runUntil([&] { return pause.elapsed() > 700; }, 2000);
    keyboard_.key("Return", true);
    keyboard_.key("Return", false);
    releasedAt_ = realtime_.now();
    keyboard_.key("Control_R", false);
    ASSERT_TRUE(runUntil([&] { return app_->history().size() == 1; }, kOutcomeMs)) << "nothing saved to history";
    EXPECT_EQ(app_->history()[0].toObject()["text"].toString().toStdString(), "Hello world and more");
    QElapsedTimer quiet;
    quiet.start();
    runUntil([&] { return quiet.elapsed() > kQuietMs; }, kQuietMs + 1000);
    EXPECT_EQ(fieldValue("single").value_or("(no answer)"), "hello world");
    EXPECT_NE(app_->log().find("Return ended dictation; final transcript will be saved without insertion"),
              std::string::npos);
}

// A window anywhere in the tree (a window manager's frame holds the client) by its WM_NAME.
Window namedWindow(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    const bool named = XFetchName(d, w, &name) && name && title == name;
    if (name) XFree(name);
    if (named) return w;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == None; ++i) found = namedWindow(d, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

// The user clicks into another field while speaking: the typing moves there. The new field gets
// the speech so far, the first keeps what it had, and the final text ends in the new one.
TEST_F(StreamingDictationDesktopTest, AClickIntoAnotherFieldMovesTheLiveTypingThere) {
    ASSERT_NO_FATAL_FAILURE(openField("qt", "multi"));
    realtime_.finalAnswer = tokens({"hello", " world", " again"}, true, true);
    UserMouse mouse(display_);
    ASSERT_TRUE(mouse.available()) << "no \"Xvfb mouse\" device";
    const Window window = namedWindow(display_, DefaultRootWindow(display_), "Qt text fields");
    ASSERT_NE(window, None);
    const auto box = rootGeometry(display_, window);
    ASSERT_TRUE(box);

    keyboard_.key("Control_R", true);
    ASSERT_TRUE(runUntil([&] { return realtime_.config.has_value(); }, 5000)) << "no stream started";
    ASSERT_TRUE(realtime_.send(tokens({"hello", " world"}, false)));
    ASSERT_TRUE(runUntil([&] { return fieldValue("multi") == "hello world"; }, kOutcomeMs))
        << "the field holds \"" << fieldValue("multi").value_or("(no answer)") << "\"";
    // Past the moment where a click would make the key press a shortcut, the user clicks the
    // single-line field, the top one of the window.
    QElapsedTimer pause;
    pause.start();
    runUntil([&] { return pause.elapsed() > 600; }, 2000);
    mouse.leftClick(box->x + box->width / 2, box->y + 23);
    ASSERT_TRUE(runUntil([&] { return fieldValue("single") == "hello world"; }, kOutcomeMs))
        << "the second field holds \"" << fieldValue("single").value_or("(no answer)") << "\"";
    ASSERT_TRUE(realtime_.send(tokens({"hello", " world", " again"}, false)));
    ASSERT_TRUE(runUntil([&] { return fieldValue("single") == "hello world again"; }, kOutcomeMs))
        << "the second field holds \"" << fieldValue("single").value_or("(no answer)") << "\"";
    releasedAt_ = realtime_.now();
    keyboard_.key("Control_R", false);

    ASSERT_TRUE(runUntil([&] { return fieldValue("single") == "Hello world again"; }, kOutcomeMs))
        << "the second field holds \"" << fieldValue("single").value_or("(no answer)") << "\"";
    EXPECT_EQ(fieldValue("multi").value_or("(no answer)"), "hello world");
    ASSERT_TRUE(runUntil([&] { return app_->history().size() == 1; }, kOutcomeMs));
}

}  // namespace
}  // namespace murmurly
