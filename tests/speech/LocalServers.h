#pragma once
// In-process servers on 127.0.0.1 that speak the services' protocols for the network tests: a
// small HTTP/1.1 server and a WebSocket server whose upgrade can be refused after looking at the
// request (the iFlytek signature check). They run on the test's Qt event loop.

#include <QByteArray>
#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmurly::test {

struct HttpExchange {
    std::string method;
    std::string target;  // path and query
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

struct HttpAnswer {
    int status = 200;
    std::string body;
    bool never = false;  // keep the connection open and say nothing
};

// Bytes written as they are, for replies that break the protocol.
struct RawAnswer {
    std::string bytes;
    bool hangUp = true;  // close the connection after them; else keep it open, silent
    bool reset = false;  // end with a TCP reset instead of an orderly close
    int dripMs = 0;      // write one byte every dripMs milliseconds instead of all at once,
    std::size_t dripAfter = 0;  // after writing this many bytes at once
};

// Writes `answer` to `socket` and ends the connection as it says.
inline void writeRaw(QTcpSocket* socket, const RawAnswer& answer) {
    auto finish = [socket, answer] {
        if (answer.reset) {
            socket->flush();
            // A zero linger time turns the close into a reset.
            const linger abortive{1, 0};
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            socket->abort();
        } else if (answer.hangUp) {
            socket->disconnectFromHost();
        }
    };
    if (answer.dripMs <= 0) {
        socket->write(QByteArray::fromStdString(answer.bytes));
        finish();
        return;
    }
    const std::size_t head = std::min(answer.dripAfter, answer.bytes.size());
    socket->write(answer.bytes.data(), static_cast<qint64>(head));
    auto* drip = new QTimer(socket);
    auto next = std::make_shared<std::size_t>(head);
    QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, next, answer, finish] {
        if (*next >= answer.bytes.size()) {
            drip->stop();
            finish();
            return;
        }
        socket->write(answer.bytes.data() + (*next)++, 1);
    });
    drip->start(answer.dripMs);
}

// The server's half of a WebSocket upgrade: the 101 answer to the client's key.
inline std::string upgradeAnswer(const HttpExchange& x) {
    const auto key = x.headers.count("sec-websocket-key") ? x.headers.at("sec-websocket-key") : std::string();
    const QByteArray accept = QCryptographicHash::hash(QByteArray::fromStdString(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                                       QCryptographicHash::Sha1)
                                  .toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept.toStdString() + "\r\n\r\n";
}

// One unmasked text frame, as a server sends it.
inline std::string serverTextFrame(const std::string& payload) {
    std::string frame = "\x81";
    if (payload.size() < 126) {
        frame += static_cast<char>(payload.size());
    } else {
        frame += static_cast<char>(126);
        frame += static_cast<char>((payload.size() >> 8) & 0xFF);
        frame += static_cast<char>(payload.size() & 0xFF);
    }
    return frame + payload;
}

// Reads "METHOD target HTTP/1.1" and the headers of a request head; false when incomplete.
inline bool parseHead(const QByteArray& data, HttpExchange& out, qsizetype& headEnd) {
    headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0) return false;
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    out.method = first.value(0).toStdString();
    out.target = first.value(1).toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        out.headers[line.left(colon).trimmed().toLower().toStdString()] = line.mid(colon + 1).trimmed().toStdString();
    }
    headEnd += 4;
    return true;
}

class LocalHttpServer {
public:
    std::function<HttpAnswer(const HttpExchange&)> handler;
    // Takes precedence over `handler` when set.
    std::function<RawAnswer(const HttpExchange&)> rawHandler;
    std::vector<HttpExchange> seen;

    LocalHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    HttpExchange x;
                    qsizetype headEnd = 0;
                    if (!parseHead(*buffer, x, headEnd)) return;
                    const std::size_t length = std::stoul(x.headers.count("content-length") ? x.headers["content-length"] : "0");
                    if (static_cast<std::size_t>(buffer->size() - headEnd) < length) return;
                    x.body = buffer->mid(headEnd, static_cast<qsizetype>(length)).toStdString();
                    buffer->clear();
                    seen.push_back(x);
                    if (rawHandler) {
                        writeRaw(socket, rawHandler(x));
                        return;
                    }
                    HttpAnswer a = handler ? handler(x) : HttpAnswer{404, "{}"};
                    if (a.never) return;
                    QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: application/json\r\n" +
                                       "Content-Length: " + QByteArray::number(static_cast<qsizetype>(a.body.size())) +
                                       "\r\nConnection: close\r\n\r\n" + QByteArray::fromStdString(a.body);
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }

private:
    QTcpServer server_;
};

class LocalWebSocketServer {
public:
    // Answers 0 to accept the upgrade, the HTTP status that refuses it, kHangUp to close the
    // connection without answering, or kSilent to keep it open without ever answering.
    static constexpr int kHangUp = -1;
    static constexpr int kSilent = -2;
    std::function<int(const HttpExchange&)> gate;
    // Takes precedence over `gate`: answers the upgrade request with these bytes (a broken or
    // refused upgrade, or upgradeAnswer() followed by frames that break off).
    std::function<std::optional<RawAnswer>(const HttpExchange&)> rawUpgrade;
    std::function<void(QWebSocket*, const HttpExchange&)> onSocket;
    // Plain HTTP requests on the same port (a service whose stream and requests share one base):
    // answered here once the whole body has arrived.
    std::function<HttpAnswer(const HttpExchange&)> http;

    LocalWebSocketServer() : ws_(QStringLiteral("local"), QWebSocketServer::NonSecureMode) {
        tcp_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&tcp_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    HttpExchange x;
                    qsizetype headEnd = 0;
                    const QByteArray head = socket->peek(1 << 20);
                    if (!parseHead(head, x, headEnd)) return;
                    if (http && !x.headers.count("upgrade")) {
                        const std::size_t length =
                            std::stoul(x.headers.count("content-length") ? x.headers["content-length"] : "0");
                        if (static_cast<std::size_t>(head.size() - headEnd) < length) return;
                        x.body = head.mid(headEnd, static_cast<qsizetype>(length)).toStdString();
                        socket->read(headEnd + static_cast<qsizetype>(length));
                        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                        const HttpAnswer a = http(x);
                        socket->write("HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: application/json\r\n" +
                                      "Content-Length: " + QByteArray::number(static_cast<qsizetype>(a.body.size())) +
                                      "\r\nConnection: close\r\n\r\n" + QByteArray::fromStdString(a.body));
                        socket->disconnectFromHost();
                        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                        return;
                    }
                    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                    if (rawUpgrade) {
                        if (auto raw = rawUpgrade(x)) {
                            socket->readAll();
                            writeRaw(socket, *raw);
                            return;
                        }
                    }
                    const int refusal = gate ? gate(x) : 0;
                    if (refusal == kSilent) return;
                    if (refusal == kHangUp) {
                        socket->readAll();
                        socket->disconnectFromHost();
                        return;
                    }
                    if (refusal != 0) {
                        socket->readAll();
                        socket->write("HTTP/1.1 " + QByteArray::number(refusal) +
                                      " Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                        return;
                    }
                    pending_.push_back(x);
                    ws_.handleConnection(socket);
                });
            }
        });
        QObject::connect(&ws_, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = ws_.nextPendingConnection()) {
                HttpExchange x = pending_.empty() ? HttpExchange{} : pending_.front();
                if (!pending_.empty()) pending_.erase(pending_.begin());
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                if (onSocket) onSocket(socket, x);
            }
        });
    }
    std::string base(const char* scheme = "ws") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(tcp_.serverPort());
    }

private:
    QTcpServer tcp_;
    QWebSocketServer ws_;
    std::vector<HttpExchange> pending_;
};

}  // namespace murmurly::test
