#pragma once
// sway's IPC ("i3-ipc" + length + type + JSON payload, native byte order) over $SWAYSOCK: one
// blocking request at a time, and the framing shared with the event subscriber.

#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <optional>
#include <string>

class QLocalSocket;

namespace murmurly::platform::sway {

inline constexpr std::uint32_t kRunCommand = 0;
inline constexpr std::uint32_t kSubscribe = 2;
inline constexpr std::uint32_t kGetTree = 4;
inline constexpr std::uint32_t kGetVersion = 7;
inline constexpr std::uint32_t kGetConfig = 9;
inline constexpr std::uint32_t kWorkspaceEvent = 0x80000000;
inline constexpr std::uint32_t kWindowEvent = 0x80000003;
inline constexpr std::uint32_t kBindingEvent = 0x80000005;

QByteArray frame(std::uint32_t type, const QByteArray& payload);

struct Message {
    std::uint32_t type = 0;
    QByteArray payload;
};
// Takes one whole message off the front of `buffer`, if one is there.
std::optional<Message> takeMessage(QByteArray& buffer);

// Sends one request on a fresh connection and answers the reply's JSON; nothing on any failure
// (no socket, no answer within `timeoutMs`).
std::optional<QJsonDocument> request(const std::string& socketPath, std::uint32_t type, const QByteArray& payload = {},
                                     int timeoutMs = 500);

}  // namespace murmurly::platform::sway
