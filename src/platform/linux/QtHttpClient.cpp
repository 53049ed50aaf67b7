#include "platform/linux/QtHttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>

namespace murmurly::platform {

struct QtHttpCall {
    HttpRequest request;
    Queue* queue = nullptr;
    HttpCompletion completion;
};

QtHttpClient::QtHttpClient() : context_(new QObject), manager_(new QNetworkAccessManager(context_)) {}

QtHttpClient::~QtHttpClient() { delete context_; }

void QtHttpClient::send(HttpRequest request, Queue& replyQueue, HttpCompletion completion) {
    auto call = std::make_shared<QtHttpCall>(QtHttpCall{std::move(request), &replyQueue, std::move(completion)});
    if (QThread::currentThread() == context_->thread()) {
        start(call);
    } else {
        QMetaObject::invokeMethod(context_, [this, call] { start(call); }, Qt::QueuedConnection);
    }
}

void QtHttpClient::start(const std::shared_ptr<QtHttpCall>& call) {
    const HttpRequest& r = call->request;
    QNetworkRequest request(QUrl(QString::fromStdString(r.url)));
    for (const auto& h : r.headers) {
        request.setRawHeader(QByteArray::fromStdString(h.name), QByteArray::fromStdString(h.value));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.timeout);
    request.setTransferTimeout(static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms.count(), 1)));

    // The body is lent to Qt without a copy; the call keeps it alive until the reply ends.
    const QByteArray body = QByteArray::fromRawData(r.body.data(), static_cast<qsizetype>(r.body.size()));
    QNetworkReply* reply;
    if (r.method == "GET" && r.body.empty()) reply = manager_->get(request);
    else reply = manager_->sendCustomRequest(request, QByteArray::fromStdString(r.method), body);

    // A body past the caller's limit is cut off as soon as its size is announced or passed. The
    // read buffer is bounded too, so the network thread stops reading at the limit instead of
    // filling memory with the rest while the abort is on its way.
    auto tooLarge = std::make_shared<bool>(false);
    if (const std::size_t limit = r.maxResponseBytes; limit > 0) {
        reply->setReadBufferSize(static_cast<qint64>(limit) + 1);
        auto check = [reply, tooLarge, limit](qint64 announced) {
            if (*tooLarge) return;
            if (static_cast<std::size_t>(std::max(announced, reply->bytesAvailable())) <= limit) return;
            *tooLarge = true;
            reply->abort();
        };
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [check](qint64, qint64 total) { check(total); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [check] { check(0); });
    }

    // The transfer time-out only notices silence: a server that drips its answer a byte at a time
    // would hold the caller for as long as it likes. So once the whole request is out, the answer
    // must also be complete within the time-out. Counting from there rather than from the start
    // leaves a large upload on a slow line to the transfer time-out alone.
    auto* answerDeadline = new QTimer(reply);
    answerDeadline->setSingleShot(true);
    answerDeadline->setInterval(request.transferTimeout());
    QObject::connect(answerDeadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
    if (!r.boundedAnswer) {
        // Silence alone times a bulk download out.
    } else if (body.isEmpty()) {
        answerDeadline->start();
    } else {
        QObject::connect(reply, &QNetworkReply::uploadProgress, answerDeadline, [answerDeadline](qint64 sent, qint64 total) {
            if (total > 0 && sent >= total && !answerDeadline->isActive()) answerDeadline->start();
        });
    }

    QObject::connect(reply, &QNetworkReply::finished, reply, [call, reply, tooLarge] {
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto error = reply->error();
        // Network and proxy failures (codes below 200) after the head has arrived leave a status
        // but only part of the body: that is a broken transfer, not an answer. Content, protocol
        // and server errors are Qt's names for HTTP statuses, whose bodies are answers.
        const bool transportFailure = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
        Result<HttpResponse> result = Error{""};
        if (*tooLarge) {
            result = Error{"the answer is too large"};
        } else if (!statusAttribute.isValid() || transportFailure) {
            std::string message = reply->errorString().toStdString();
            if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
                message = "The request timed out.";
            }
            result = Error{message};
        } else {
            HttpResponse response;
            response.status = statusAttribute.toInt();
            for (const auto& [name, value] : reply->rawHeaderPairs()) {
                response.headers.push_back({name.toStdString(), value.toStdString()});
            }
            const QByteArray data = reply->readAll();
            response.body.assign(data.constData(), static_cast<std::size_t>(data.size()));
            result = std::move(response);
        }
        call->request.body.clear();
        call->queue->post([completion = std::move(call->completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

}  // namespace murmurly::platform
