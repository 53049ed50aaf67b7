#include "platform/linux/wayland/SwayIpc.h"

#include <QElapsedTimer>
#include <QLocalSocket>

#include <cstring>

namespace murmurly::platform::sway {

namespace {
constexpr char kMagic[] = "i3-ipc";
constexpr qsizetype kMagicSize = 6;
constexpr qsizetype kHeaderSize = kMagicSize + 8;
}  // namespace

QByteArray frame(std::uint32_t type, const QByteArray& payload) {
    QByteArray out(kMagic, kMagicSize);
    const auto length = static_cast<std::uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    out.append(payload);
    return out;
}

std::optional<Message> takeMessage(QByteArray& buffer) {
    if (buffer.size() < kHeaderSize) return std::nullopt;
    std::uint32_t length = 0, type = 0;
    std::memcpy(&length, buffer.constData() + kMagicSize, 4);
    std::memcpy(&type, buffer.constData() + kMagicSize + 4, 4);
    if (buffer.size() < kHeaderSize + static_cast<qsizetype>(length)) return std::nullopt;
    Message m{type, buffer.mid(kHeaderSize, length)};
    buffer.remove(0, kHeaderSize + length);
    return m;
}

std::optional<QJsonDocument> request(const std::string& socketPath, std::uint32_t type, const QByteArray& payload,
                                     int timeoutMs) {
    if (socketPath.empty()) return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(timeoutMs)) return std::nullopt;
    socket.write(frame(type, payload));
    if (!socket.waitForBytesWritten(timeoutMs)) return std::nullopt;
    QByteArray buffer;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (auto m = takeMessage(buffer)) {
            if (m->type != type) continue;
            return QJsonDocument::fromJson(m->payload);
        }
        if (!socket.waitForReadyRead(static_cast<int>(timeoutMs - timer.elapsed()))) break;
        buffer += socket.readAll();
    }
    return std::nullopt;
}

}  // namespace murmurly::platform::sway
