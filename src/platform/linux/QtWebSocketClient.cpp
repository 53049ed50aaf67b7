#include "platform/linux/QtWebSocketClient.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

namespace murmurly::platform {

namespace {

using SentFn = std::function<void(std::optional<std::string>)>;

// State shared between the caller's side and the Qt thread. Everything but `detached` and the
// event plumbing is touched on the Qt thread only.
struct Connection {
    WebSocketRequest request;
    Queue* queue = nullptr;
    WebSocketEvents events;
    std::mutex mutex;
    std::atomic<bool> detached{false};  // closed by the caller: no more events

    // Qt thread only.
    QObject* context = nullptr;
    QWebSocket* socket = nullptr;
    QTimer* connectTimer = nullptr;
    bool open = false;
    bool ended = false;  // failed or closed: nothing more is reported
    // A failure before the upgrade was answered, held back for one turn of the event loop.
    std::optional<WebSocketError> unsettled;
    std::deque<std::pair<WebSocketMessage, SentFn>> waiting;  // sends before the connection opened
    std::deque<std::pair<qint64, SentFn>> inFlight;          // cumulative bytes → completion
    qint64 queued = 0;
    qint64 written = 0;

    // Hands an event to the caller's queue unless the caller has closed the socket.
    void post(std::function<void(WebSocketEvents&)> fn, const std::shared_ptr<Connection>& self) {
        std::lock_guard lock(mutex);
        if (detached) return;
        queue->post([self, fn = std::move(fn)] {
            if (!self->detached) fn(self->events);
        });
    }
    void postSent(SentFn sent, std::optional<std::string> error, const std::shared_ptr<Connection>& self) {
        if (!sent) return;
        std::lock_guard lock(mutex);
        if (detached) return;
        queue->post([self, sent = std::move(sent), error = std::move(error)] {
            if (!self->detached) sent(error);
        });
    }
};

void failAll(const std::shared_ptr<Connection>& c, const std::string& why) {
    for (auto& [m, sent] : c->waiting) c->postSent(std::move(sent), why, c);
    c->waiting.clear();
    for (auto& [n, sent] : c->inFlight) c->postSent(std::move(sent), why, c);
    c->inFlight.clear();
}

// Ends the connection with `error`, once. The failure goes first: a sender learns why before its
// pending frames are refused.
void fail(const std::shared_ptr<Connection>& c, WebSocketError error) {
    if (c->ended) return;
    c->ended = true;
    c->unsettled.reset();
    if (c->connectTimer) c->connectTimer->stop();
    c->post([error](WebSocketEvents& e) { if (e.failed) e.failed(error); }, c);
    failAll(c, error.message);
}

// Before the upgrade has been answered, what ends the connection is not known yet. Qt reads the
// server's HTTP answer in a queued call, so a server that answers "401" and hangs up may be heard
// hanging up (a socket error, `disconnected`) before the refusal itself. A refused upgrade is
// reported at once and wins; anything else waits one turn of the event loop, behind the queued
// reading of the answer, and is reported only if no refusal came meanwhile. The first of those
// reports is kept: it is the most precise.
void failBeforeOpen(const std::shared_ptr<Connection>& c, WebSocketError error) {
    if (c->ended) return;
    if (error.kind == WebSocketError::Kind::upgradeRejected) {
        fail(c, std::move(error));
        return;
    }
    if (c->unsettled) return;
    c->unsettled = std::move(error);
    std::weak_ptr<Connection> weak = c;
    QMetaObject::invokeMethod(
        c->context,
        [weak] {
            auto connection = weak.lock();
            if (connection && connection->unsettled) fail(connection, *connection->unsettled);
        },
        Qt::QueuedConnection);
}

void write(const std::shared_ptr<Connection>& c, WebSocketMessage message, SentFn sent) {
    if (c->ended || !c->socket) {
        c->postSent(std::move(sent), std::string("The connection is closed"), c);
        return;
    }
    const qint64 size = static_cast<qint64>(message.data.size());
    qint64 accepted;
    if (message.kind == WebSocketMessage::Kind::text) {
        accepted = c->socket->sendTextMessage(QString::fromUtf8(message.data.data(), size));
    } else {
        accepted = c->socket->sendBinaryMessage(QByteArray(message.data.data(), size));
    }
    if (accepted < 0 || (size > 0 && accepted == 0)) {
        c->postSent(std::move(sent), c->socket->errorString().toStdString(), c);
        return;
    }
    c->queued += size;
    if (c->written >= c->queued && c->inFlight.empty()) {
        c->postSent(std::move(sent), std::nullopt, c);
    } else {
        c->inFlight.emplace_back(c->queued, std::move(sent));
    }
}

void start(const std::shared_ptr<Connection>& connection) {
    if (connection->detached) return;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, connection->context);
    connection->socket = socket;
    std::weak_ptr<Connection> weak = connection;

    QObject::connect(socket, &QWebSocket::connected, socket, [weak] {
        auto c = weak.lock();
        if (!c || c->ended || c->unsettled) return;
        c->open = true;
        if (c->connectTimer) c->connectTimer->stop();
        c->post([](WebSocketEvents& e) { if (e.opened) e.opened(); }, c);
        auto waiting = std::move(c->waiting);
        c->waiting.clear();
        for (auto& [m, sent] : waiting) write(c, std::move(m), std::move(sent));
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak](const QString& text) {
        auto c = weak.lock();
        if (!c || c->ended) return;
        c->post([m = WebSocketMessage::text(text.toStdString())](WebSocketEvents& e) { if (e.received) e.received(m); }, c);
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [weak](const QByteArray& data) {
        auto c = weak.lock();
        if (!c || c->ended) return;
        c->post([m = WebSocketMessage::binary(data.toStdString())](WebSocketEvents& e) { if (e.received) e.received(m); }, c);
    });
    QObject::connect(socket, &QWebSocket::bytesWritten, socket, [weak](qint64 bytes) {
        auto c = weak.lock();
        if (!c) return;
        c->written += bytes;
        while (!c->inFlight.empty() && c->inFlight.front().first <= c->written) {
            c->postSent(std::move(c->inFlight.front().second), std::nullopt, c);
            c->inFlight.pop_front();
        }
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [weak](QAbstractSocket::SocketError) {
        auto c = weak.lock();
        if (!c || c->ended) return;
        WebSocketError error;
        error.message = c->socket->errorString().toStdString();
        if (c->open) {
            fail(c, std::move(error));
            return;
        }
        // Qt reports a refused upgrade only through its message, which names the status.
        static const QRegularExpression status(QStringLiteral("status code: (\\d+)"));
        auto match = status.match(c->socket->errorString());
        if (match.hasMatch()) {
            error.kind = WebSocketError::Kind::upgradeRejected;
            error.httpStatus = match.captured(1).toInt();
        }
        failBeforeOpen(c, std::move(error));
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [weak] {
        auto c = weak.lock();
        if (!c || c->ended) return;
        if (!c->open) {
            failBeforeOpen(c, {WebSocketError::Kind::connection, "The connection closed before it opened", 0});
            return;
        }
        c->ended = true;
        const int code = static_cast<int>(c->socket->closeCode());
        const std::string reason = c->socket->closeReason().toStdString();
        c->post([code, reason](WebSocketEvents& e) { if (e.closed) e.closed(code, reason); }, c);
        failAll(c, "The connection closed");
    });

    connection->connectTimer = new QTimer(socket);
    connection->connectTimer->setSingleShot(true);
    QObject::connect(connection->connectTimer, &QTimer::timeout, socket, [weak] {
        auto c = weak.lock();
        if (!c || c->open || c->ended) return;
        fail(c, {WebSocketError::Kind::timedOut, "The request timed out.", 0});
        c->socket->abort();
    });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(connection->request.connectTimeout);
    connection->connectTimer->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms.count(), 1)));

    QNetworkRequest request(QUrl(QString::fromStdString(connection->request.url)));
    for (const auto& h : connection->request.headers) {
        request.setRawHeader(QByteArray::fromStdString(h.name), QByteArray::fromStdString(h.value));
    }
    socket->open(request);
}

class QtWebSocket : public WebSocket {
public:
    explicit QtWebSocket(std::shared_ptr<Connection> c) : c_(std::move(c)) {}
    ~QtWebSocket() override { close(kCloseNormal, {}); }

    void send(WebSocketMessage message, SentFn sent) override {
        if (c_->detached) return;
        onQtThread([c = c_, message = std::move(message), sent = std::move(sent)]() mutable {
            if (c->detached) return;
            if (!c->open && !c->ended) {
                c->waiting.emplace_back(std::move(message), std::move(sent));
                return;
            }
            write(c, std::move(message), std::move(sent));
        });
    }

    void close(int code, std::string reason) override {
        {
            std::lock_guard lock(c_->mutex);
            if (c_->detached) return;
            c_->detached = true;
        }
        onQtThread([c = c_, code, reason = std::move(reason)] {
            c->ended = true;
            c->waiting.clear();
            c->inFlight.clear();
            if (!c->socket) return;
            QWebSocket* socket = c->socket;
            c->socket = nullptr;
            socket->disconnect();
            if (socket->state() == QAbstractSocket::ConnectedState) {
                socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), QString::fromStdString(reason));
            } else {
                socket->abort();
            }
            socket->deleteLater();
        });
    }

private:
    template <class F>
    void onQtThread(F&& f) {
        if (QThread::currentThread() == c_->context->thread()) {
            f();
        } else {
            auto task = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
            QMetaObject::invokeMethod(c_->context, [task] { (*task)(); }, Qt::QueuedConnection);
        }
    }

    std::shared_ptr<Connection> c_;
};

}  // namespace

QtWebSocketClient::QtWebSocketClient() : context_(new QObject) {}

QtWebSocketClient::~QtWebSocketClient() { delete context_; }

std::shared_ptr<WebSocket> QtWebSocketClient::connect(WebSocketRequest request, Queue& eventQueue,
                                                      WebSocketEvents events) {
    auto c = std::make_shared<Connection>();
    c->request = std::move(request);
    c->queue = &eventQueue;
    c->events = std::move(events);
    c->context = context_;
    if (QThread::currentThread() == context_->thread()) {
        start(c);
    } else {
        QMetaObject::invokeMethod(context_, [c] { start(c); }, Qt::QueuedConnection);
    }
    return std::make_shared<QtWebSocket>(c);
}

}  // namespace murmurly::platform
