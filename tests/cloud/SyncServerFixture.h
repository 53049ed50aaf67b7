#pragma once
// The reference sync service as a real process on 127.0.0.1 (a free port, a fresh database), and a
// "browser" that signs in on its connect page. Counts the requests the service answered from the
// line it prints per request.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QUrlQuery>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support/TempDir.h"

namespace murmurly::test {

inline void ensureQtApp() {
    static int argc = 1;
    static char name[] = "cloud_network_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

template <class P>
bool spinUntil(P done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

inline void spinFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

class SyncServerProcess {
public:
    static constexpr const char* kEmail = "ada@example.org";
    static constexpr const char* kPassword = "correct horse";

    SyncServerProcess() {
        QStringList args{"--db", QString::fromStdString((dir_.path() / "sync.sqlite").string()), "--email", kEmail,
                         "--listen", "127.0.0.1:0"};
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("SYNCSERVER_PASSWORD", kPassword);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(MURMURLY_SYNCSERVER, args);
        spinUntil([&] {
            read();
            return !url_.empty() || process_.state() == QProcess::NotRunning;
        });
    }
    ~SyncServerProcess() { stop(); }

    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const std::string& url() const { return url_; }

    // Every "METHOD path status" answered so far (after a short settle: the line follows the answer).
    std::vector<std::string> requests() {
        spinFor(150);
        read();
        return requests_;
    }
    std::size_t count(const std::string& prefix) {
        auto all = requests();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
    }
    const std::string& output() const { return output_; }

private:
    void read() {
        output_ += process_.readAllStandardOutput().toStdString();
        std::size_t start = 0;
        requests_.clear();
        while (true) {
            const std::size_t end = output_.find('\n', start);
            if (end == std::string::npos) break;
            const std::string line = output_.substr(start, end - start);
            if (line.rfind("listening on ", 0) == 0) url_ = line.substr(13);
            if (line.rfind("request ", 0) == 0) requests_.push_back(line.substr(8, line.find(" in=") - 8));
            start = end + 1;
        }
    }

    TempDir dir_;
    QProcess process_;
    std::string url_;
    std::string output_;
    std::vector<std::string> requests_;
};

// Fetches the connect page, fills in the form and answers the link the service redirects to.
inline std::string browserSignIn(const std::string& connectURL, const std::string& email, const std::string& password,
                                 std::string* page = nullptr) {
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* get = manager.get(QNetworkRequest(QUrl(QString::fromStdString(connectURL))));
    spinUntil([&] { return get->isFinished(); });
    const QString html = QString::fromUtf8(get->readAll());
    get->deleteLater();
    if (page) *page = html.toStdString();
    auto hidden = [&](const QString& name) {
        const QString marker = "name=\"" + name + "\" value=\"";
        const qsizetype at = html.indexOf(marker);
        if (at < 0) return QString();
        const qsizetype from = at + marker.size();
        return html.mid(from, html.indexOf('"', from) - from);
    };
    QUrlQuery form;
    form.addQueryItem("state", hidden("state"));
    form.addQueryItem("device", hidden("device"));
    form.addQueryItem("email", QString::fromStdString(email));
    form.addQueryItem("password", QString::fromStdString(password));
    QUrl postURL(QString::fromStdString(connectURL));
    postURL.setQuery(QString());
    QNetworkRequest post(postURL);
    post.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = manager.post(post, form.toString(QUrl::FullyEncoded).toUtf8());
    spinUntil([&] { return reply->isFinished(); });
    const std::string location = reply->rawHeader("Location").toStdString();
    reply->deleteLater();
    return location;
}

}  // namespace murmurly::test
