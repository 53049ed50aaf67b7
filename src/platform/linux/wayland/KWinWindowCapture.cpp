#include "platform/linux/wayland/KWinWindowCapture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QImage>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "platform/linux/wayland/PlasmaWorkspace.h"
#include "platform/linux/wayland/WindowImages.h"

namespace murmurly::platform {

namespace {

constexpr const char* kService = "org.kde.KWin";
constexpr const char* kPath = "/org/kde/KWin/ScreenShot2";
constexpr const char* kInterface = "org.kde.KWin.ScreenShot2";
constexpr const char* kOwnAppIds[] = {"com.hushnote.app", "murmurly"};
// A window larger than this is not a window.
constexpr qsizetype kMaxBytes = qsizetype{16384} * 16384 * 4;

// `size` bytes from KWin, or an error.
Result<QByteArray> readExactly(int fd, qsizetype size, std::chrono::steady_clock::time_point deadline) {
    QByteArray data(size, Qt::Uninitialized);
    qsizetype at = 0;
    while (at < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Error{"KWin's screenshot took too long"};
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return Error{"KWin's screenshot took too long"};
        const ssize_t n = ::read(fd, data.data() + at, static_cast<std::size_t>(size - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Error{"KWin's screenshot ended early"};
        at += n;
    }
    return data;
}

}  // namespace

KWinWindowCapture::KWinWindowCapture(PlasmaWorkspace& workspace) : workspace_(workspace) {}

std::optional<std::string> KWinWindowCapture::unavailableReason() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService))
        return std::string("KWin's screenshot service (org.kde.KWin.ScreenShot2) is not on the session bus");
    return std::nullopt;
}

std::optional<CaptureTarget> KWinWindowCapture::activeWindow() {
    const auto window = workspace_.activeWindow();
    if (!window || window->pid == static_cast<int>(::getpid())) return std::nullopt;
    for (const char* own : kOwnAppIds) {
        if (window->appId == own) return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    uuids_[window->id] = window->uuid;
    return CaptureTarget{window->id, window->pid};
}

Result<WindowImage> KWinWindowCapture::capture(const CaptureTarget& target, int maxSide, int quality) {
    std::string uuid;
    {
        std::lock_guard lock(mutex_);
        if (auto it = uuids_.find(target.window); it != uuids_.end()) uuid = it->second;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Error{"no pipe for KWin's screenshot"};
    // The window named at the start of the dictation, by KWin's id of it; without one (an older
    // KWin), whichever window is active now.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       uuid.empty() ? "CaptureActiveWindow" : "CaptureWindow");
    if (!uuid.empty()) call << QString::fromStdString(uuid);
    call << QVariantMap{{"include-decoration", false}, {"include-cursor", false}, {"native-resolution", true}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, kTimeoutMs);
    ::close(fds[1]);
    // KWin answers with the picture's layout, then writes its pixels (the pending call keeps a copy
    // of our write end open, so the pipe's end is not the picture's).
    pending.waitForFinished();
    const QDBusPendingReply<QVariantMap> reply = pending;
    if (reply.isError()) {
        ::close(fds[0]);
        return Error{"KWin refused the screenshot: " + reply.error().message().toStdString()};
    }
    const QVariantMap results = reply.value();
    const int width = results.value("width").toInt();
    const int height = results.value("height").toInt();
    const int stride = results.value("stride").toInt();
    const auto format = static_cast<QImage::Format>(results.value("format").toInt());
    if (width <= 0 || height <= 0 || stride < width || qsizetype{stride} * height > kMaxBytes ||
        format <= QImage::Format_Invalid || format >= QImage::NImageFormats) {
        ::close(fds[0]);
        return Error{"KWin's screenshot is not an image this app reads"};
    }
    auto data = readExactly(fds[0], qsizetype{stride} * height, deadline);
    ::close(fds[0]);
    if (!data) return data.error();
    const QImage image(reinterpret_cast<const uchar*>(data->constData()), width, height, stride, format);
    // The image reads the buffer in place: the copy owns its pixels.
    return windowImageFrom(image.copy(), maxSide, quality);
}

}  // namespace murmurly::platform
