#include "platform/linux/wayland/SwayKeyMonitor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTimer>

#include <chrono>
#include <sstream>

#include "platform/linux/wayland/PostedReturns.h"
#include "platform/linux/wayland/SwayConfigFiles.h"
#include "platform/linux/wayland/SwayIpc.h"

namespace murmurly::platform {

namespace {

constexpr int kRetryMs = 2000;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

SwayKeyMonitor::SwayKeyMonitor(std::string socketPath, LogFn log, std::function<void(const std::string&)> tellUser,
                               std::shared_ptr<PostedReturns> ownReturns)
    : socketPath_(std::move(socketPath)), log_(std::move(log)), tellUser_(std::move(tellUser)),
      ownReturns_(std::move(ownReturns)) {}

SwayKeyMonitor::~SwayKeyMonitor() { stop(); }

std::string SwayKeyMonitor::boundKey(const std::string& config, const std::string& command) {
    std::istringstream in(config);
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        const bool bind = line.rfind("bindsym ", 0) == 0 || line.rfind("bindcode ", 0) == 0;
        if (!bind || line.find(command) == std::string::npos) continue;
        std::istringstream words(line.substr(line.find(' ')));
        std::string word;
        while (words >> word) {
            if (word.rfind("--", 0) != 0) return SwayConfigFiles::withVariables(config, word);
        }
    }
    return {};
}

bool SwayKeyMonitor::start(Handler handler) {
    handler_ = std::move(handler);
    const auto config = sway::request(socketPath_, sway::kGetConfig);
    if (!config) {
        if (log_)
            log_("Hotkey: sway's IPC socket does not answer (" + socketPath_ +
                 "); bind a shortcut to \"murmurly toggle\" instead");
        if (tellUser_) tellUser_("sway does not answer: bind a shortcut to \"murmurly toggle\" to dictate");
        return false;
    }
    std::string text = config->object().value("config").toString().toStdString();
    if (boundKey(text).empty() || boundKey(text, returnCommand).empty()) {
        // The lines may be in a file the configuration includes, which sway's IPC does not show.
        const auto version = sway::request(socketPath_, sway::kGetVersion);
        const std::string path =
            version ? version->object().value("loaded_config_file_name").toString().toStdString() : std::string();
        text = SwayConfigFiles::withIncludes(text, path);
    }
    const std::string key = boundKey(text);
    if (key.empty()) {
        const std::string message =
            "Hotkey: add to your sway config: bindsym --no-repeat Pause nop murmurly-press and "
            "bindsym --release Pause nop murmurly-release, then reload sway";
        if (log_) log_(message);
        if (tellUser_) tellUser_("Add the two murmurly bindsym lines (README) to your sway config, then reload sway");
    } else {
        keyName_ = key;
        if (log_) log_("Hotkey: following sway's binding of " + key + " (" + pressCommand + " / " + releaseCommand + ")");
    }
    if (log_) {
        log_(boundKey(text, returnCommand).empty()
                 ? "Hotkey: Return during a dictation is not seen on sway; to let it end the dictation as on X11, "
                   "add: bindsym --release Return nop murmurly-return (the key still reaches the window)"
                 : "Hotkey: Return during a dictation is seen through sway's release binding (" +
                       std::string(returnCommand) + ")");
    }
    retry_ = std::make_unique<QTimer>();
    retry_->setSingleShot(true);
    QObject::connect(retry_.get(), &QTimer::timeout, [this] { connectNow(); });
    connectNow();
    return socket_ != nullptr;
}

void SwayKeyMonitor::stop() {
    retry_.reset();
    if (socket_) {
        socket_->disconnect();
        socket_->abort();
        socket_.reset();
    }
    handler_ = nullptr;
}

void SwayKeyMonitor::connectNow() {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(QString::fromStdString(socketPath_));
    if (!socket->waitForConnected(500)) {
        lost();
        return;
    }
    QObject::connect(socket.get(), &QLocalSocket::readyRead, [this] { readEvents(); });
    QObject::connect(socket.get(), &QLocalSocket::disconnected, [this] {
        QTimer::singleShot(0, [this] { lost(); });
    });
    socket->write(sway::frame(sway::kSubscribe, R"(["binding"])"));
    socket->flush();
    buffer_.clear();
    socket_ = std::move(socket);
    if (saidLost_ && log_) log_("Hotkey: sway's IPC is back");
    saidLost_ = false;
}

void SwayKeyMonitor::lost() {
    if (socket_) {
        socket_->disconnect();
        socket_.release()->deleteLater();
    }
    // A key that was down when sway went away is up for us.
    if (down_ && handler_) {
        down_ = false;
        handler_({KeyEvent::Key::Dictation, false, false, now(), false});
    }
    if (!saidLost_ && log_) log_("Hotkey: lost sway's IPC connection; trying again every 2 s");
    saidLost_ = true;
    if (retry_) retry_->start(kRetryMs);
}

void SwayKeyMonitor::readEvents() {
    if (!socket_) return;
    buffer_ += socket_->readAll();
    while (auto m = sway::takeMessage(buffer_)) {
        if (m->type != sway::kBindingEvent) continue;
        const QJsonObject event = QJsonDocument::fromJson(m->payload).object();
        if (event.value("change").toString() != QLatin1String("run")) continue;
        const std::string command = trimmed(event.value("binding").toObject().value("command").toString().toStdString());
        if (command == returnCommand) {
            // Run when Return comes up (a release binding leaves the key to the window); the core
            // acts on the press, and not on a Return the app typed itself.
            const bool own = ownReturns_ && ownReturns_->takeOwn();
            if (handler_) {
                handler_({KeyEvent::Key::Return, true, false, now(), own});
                handler_({KeyEvent::Key::Return, false, false, now(), own});
            }
            continue;
        }
        bool down = false;
        if (command == pressCommand) down = true;
        else if (command != releaseCommand) continue;
        // sway repeats nothing with --no-repeat; a second press without a release is one press.
        if (down == down_) continue;
        down_ = down;
        if (handler_) handler_({KeyEvent::Key::Dictation, down, false, now(), false});
    }
}

}  // namespace murmurly::platform
