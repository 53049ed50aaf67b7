// `murmurly sync`, and the running app, killed with SIGKILL in the middle of a pass against the
// reference sync service:
// while the download arrives, while a downloaded file is being written, after some files were
// replaced but before the pass recorded the agreement, and after an upload landed on the account
// but before this computer knew. After every kill each local file is byte for byte what it held
// before, what the account sent, or the merge of the two; and the next pass, a new process, brings
// both computers in step with nothing lost and no leftovers.
//
// "Computer A" is the engine in this process; "computer B" is the real program in its own settings
// folder. B talks to the service through a relay in this process that slows the replies down and
// can hold a request, so that the kill lands where it is meant to.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <map>
#include <random>

#include "SyncServerFixture.h"
#include "base/Files.h"
#include "cloud/CloudMerge.h"
#include "cloud/CloudSync.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"

namespace murmurly {
namespace {

using nlohmann::json;
using test::spinUntil;

const std::vector<std::string> kKinds = {"env", "replacements", "vocabulary", "history"};
const std::map<std::string, std::string> kFileOf = {
    {"env", ".env"}, {"replacements", "replacements.json"}, {"vocabulary", "vocabulary.json"}, {"history", "history.json"}};

std::string readOr(const std::filesystem::path& path, const std::string& missing = "<missing>") {
    auto text = files::readFile(path);
    return text ? *text : missing;
}

// A TCP relay in front of the service. Replies go back in small slices (so a kill can land in the
// middle of one); `hold` may keep a request from ever reaching the service.
class Relay {
public:
    std::function<bool(const std::string& head)> hold;
    // Bytes of the current "GET /v1/sync" reply passed on so far.
    std::function<void(std::size_t relayed)> onPullBytes;

    explicit Relay(quint16 upstreamPort) : upstream_(upstreamPort) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) connectClient(client);
        });
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/"; }

private:
    static constexpr qint64 kSlice = 8192;

    struct Link {
        QTcpSocket* up = nullptr;
        QByteArray pending;
        bool held = false;
        bool pull = false;
        bool upClosed = false;
        std::size_t relayed = 0;
    };

    void connectClient(QTcpSocket* client) {
        auto link = std::make_shared<Link>();
        link->up = new QTcpSocket(client);
        link->up->connectToHost(QHostAddress::LocalHost, upstream_);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, link] {
            const QByteArray data = client->readAll();
            if (link->held) return;
            for (const char* method : {"GET /", "PUT /", "POST /", "DELETE /"}) {
                if (!data.startsWith(method)) continue;
                const std::string head = data.left(data.indexOf("\r\n")).toStdString();
                link->pull = head.rfind("GET /v1/sync ", 0) == 0;
                link->relayed = 0;
                if (hold && hold(head)) {
                    link->held = true;
                    return;
                }
            }
            link->up->write(data);
        });
        QObject::connect(link->up, &QTcpSocket::readyRead, client, [link] { link->pending += link->up->readAll(); });
        QObject::connect(link->up, &QTcpSocket::disconnected, client, [link] { link->upClosed = true; });
        auto* timer = new QTimer(client);
        QObject::connect(timer, &QTimer::timeout, client, [this, client, link] {
            if (!link->pending.isEmpty()) {
                const QByteArray slice = link->pending.left(kSlice);
                link->pending.remove(0, slice.size());
                client->write(slice);
                if (link->pull) {
                    link->relayed += static_cast<std::size_t>(slice.size());
                    if (onPullBytes) onPullBytes(link->relayed);
                }
            } else if (link->upClosed) {
                client->disconnectFromHost();
            }
        });
        timer->start(1);
        QObject::connect(client, &QTcpSocket::disconnected, client, [client, link] {
            link->up->abort();
            client->deleteLater();
        });
    }

    quint16 upstream_;
    QTcpServer server_;
};

// The files of one round, written the way their stores write them (whole, sorted JSON), at the
// sizes the stores cap them at: 500 rules, 250 words, 200 history entries.
json rules(int round, const std::string& who) {
    json list = json::array();
    for (int i = 0; i < 500; ++i)
        list.push_back({{"from", "word" + std::to_string(i)}, {"to", who + std::to_string(round)}, {"id", "r" + std::to_string(i)}});
    return {{"version", 1}, {"rules", list}};
}

class SyncKillTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { test::ensureQtApp(); }

    void SetUp() override {
        ASSERT_FALSE(server.url().empty()) << server.output();
        a = makeEngine(dirA.path(), alog);
    }

    std::shared_ptr<CloudSync> makeEngine(const std::filesystem::path& dir, std::vector<std::string>& log) {
        CloudSync::Options options{executor, http, dir, [this] { return server.url(); }, [this] { return server.url(); },
                                   [](const std::string&) { return true; }, nullptr,
                                   [&log](const std::string& line) { log.push_back(line); }, "host"};
        return CloudSync::make(std::move(options));
    }

    void signIn(CloudSync& sync) {
        const std::string link = test::browserSignIn(sync.beginSignIn(), test::SyncServerProcess::kEmail,
                                                     test::SyncServerProcess::kPassword);
        ASSERT_TRUE(sync.handle(link)) << link;
        ASSERT_TRUE(spinUntil([&] { return (sync.lastSync() || sync.lastError()) && !sync.passRunning(); }));
        ASSERT_FALSE(sync.lastError()) << *sync.lastError();
    }

    SyncReport passA() {
        std::optional<SyncReport> report;
        a->syncNow([&](const SyncReport& r) { report = r; });
        EXPECT_TRUE(spinUntil([&] { return report.has_value() && !a->passRunning(); }));
        return report.value_or(SyncReport{});
    }

    // Computer A's edits of a round: a new value, a changed rule, a new word, a new history entry.
    void editA(int round) {
        const auto dir = dirA.path();
        std::string env = readOr(dir / ".env", "");
        env = "GEN=" + std::to_string(round) + "\n" + env.substr(env.rfind("GEN=", 0) == 0 ? env.find('\n') + 1 : 0);
        write(dir / ".env", env);
        json r = json::parse(readOr(dir / "replacements.json", rules(0, "a").dump()));
        r["rules"][0]["to"] = "a" + std::to_string(round);
        write(dir / "replacements.json", r.dump(2));
        json words = json::parse(readOr(dir / "vocabulary.json", "[]"));
        for (int i = static_cast<int>(words.size()); i < 250; ++i) words.push_back({{"text", "Word" + std::to_string(i)}});
        words.push_back({{"text", "A" + std::to_string(round)}});
        while (words.size() > 250) words.erase(words.begin());
        write(dir / "vocabulary.json", words.dump(2));
        // Long entries: the history alone is larger than a pipe holds.
        json history = json::parse(readOr(dir / "history.json", "[]"));
        for (int i = static_cast<int>(history.size()); i < 200; ++i)
            history.push_back({{"date", 999 - i}, {"text", "old " + std::to_string(i) + " " + std::string(400, 'x')}});
        history.insert(history.begin(),
                       json{{"date", 1000 + 2 * round}, {"text", "a" + std::to_string(round) + " " + std::string(400, 'x')}});
        if (history.size() > 200) history.erase(history.begin() + 200, history.end());
        write(dir / "history.json", history.dump(2));
    }

    // Computer B's own edits, to the kinds chosen: they make those kinds merge.
    void editB(int round, const std::set<std::string>& kinds) {
        const auto dir = dirB.path();
        const std::string mark = "b" + std::to_string(round);
        if (kinds.count("env")) write(dir / ".env", readOr(dir / ".env") + "B" + std::to_string(round) + "=1\n");
        if (kinds.count("replacements")) {
            json r = json::parse(readOr(dir / "replacements.json"));
            r["rules"].push_back({{"from", mark}, {"to", "x"}, {"id", mark}});
            write(dir / "replacements.json", r.dump(2));
        }
        if (kinds.count("vocabulary")) {
            json words = json::parse(readOr(dir / "vocabulary.json"));
            words.push_back({{"text", mark}});
            write(dir / "vocabulary.json", words.dump(2));
        }
        if (kinds.count("history")) {
            json history = json::parse(readOr(dir / "history.json"));
            history.insert(history.begin(), json{{"date", 1001 + 2 * round}, {"text", mark}});
            write(dir / "history.json", history.dump(2));
        }
    }

    static void write(const std::filesystem::path& path, const std::string& text) {
        ASSERT_TRUE(files::writeFileAtomically(path, text, files::kPrivateFile).ok());
    }

    // Computer B's side (not waited for): `murmurly sync`, or the app itself, which syncs as it
    // starts. The app runs without a display or a session bus here: the sync needs neither.
    std::unique_ptr<QProcess> startB(bool app = false) {
        auto p = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HUSHNOTE_HOME", QString::fromStdString(dirB.path().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (app) {
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + (runtime.path() / "no-bus").string()));
            env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
            env.insert("HOME", QString::fromStdString(runtime.path().string()));
        }
        p->setProcessEnvironment(env);
        p->start(MURMURLY_BINARY, app ? QStringList{"--background"} : QStringList{"sync"});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    static void kill(QProcess& p) {
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished(5000);
    }

    platform::QtExecutor executor;
    platform::QtHttpClient http;
    test::SyncServerProcess server;
    test::TempDir dirA;
    test::TempDir dirB;
    test::TempDir runtime;
    std::vector<std::string> alog;
    std::shared_ptr<CloudSync> a;
};

TEST_F(SyncKillTest, AKilledPassNeverTearsAFileAndTheNextPassBringsEverythingInStep) {
    const std::string port = server.url().substr(server.url().rfind(':') + 1);
    Relay relay(static_cast<quint16>(std::stoi(port)));
    // Both computers name the relay in their settings (which are synced too); A's own engine goes
    // to the service directly. A cloud model keeps the app from loading the offline one.
    const std::string addresses =
        "SYNC_URL=" + relay.url() + "\nSITE_URL=" + relay.url() + "\nMODEL=stt-rt-v5\nSONIOX_API_KEY=test\n";
    write(dirA.path() / ".env", addresses);
    editA(0);
    ASSERT_NO_FATAL_FAILURE(signIn(*a));
    {
        std::vector<std::string> log;
        auto b = makeEngine(dirB.path(), log);
        ASSERT_NO_FATAL_FAILURE(signIn(*b));
    }
    for (const auto& kind : kKinds)
        ASSERT_EQ(readOr(dirB.path() / kFileOf.at(kind)), readOr(dirA.path() / kFileOf.at(kind))) << kind;

    enum Where { inDownload, inTempFile, beforeFirstUpload, afterAnUpload };
    const char* const whereName[] = {"while the download arrives", "while a download is written",
                                     "before the first upload", "after an upload landed"};
    std::mt19937 random(16);
    constexpr int kRounds = 8;
    for (int round = 1; round <= kRounds; ++round) {
        const Where where = static_cast<Where>(round % 4);
        SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", killed " + whereName[where]);
        editA(round);
        ASSERT_FALSE(passA().error);
        std::set<std::string> bEdits;
        if (where == beforeFirstUpload || where == afterAnUpload) {
            // The first kinds in the walk download; the later ones, changed here too, merge and upload.
            bEdits = {"vocabulary", "history"};
            if (random() % 2) bEdits.insert("replacements");
        }
        editB(round, bEdits);

        std::map<std::string, std::set<std::string>> allowed;
        for (const auto& kind : kKinds) {
            const std::string before = readOr(dirB.path() / kFileOf.at(kind));
            const std::string account = readOr(dirA.path() / kFileOf.at(kind));
            allowed[kind] = {before, account, CloudMerge::merge(kind, before, account)};
        }

        const auto fifo = dirB.path() / "history.json.sync-tmp";
        int fifoReader = -1;
        if (where == inTempFile) {
            // The history's temporary file is a pipe nobody empties: the command stops inside its
            // write of the download (the history is larger than a pipe holds) and is killed there.
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            fifoReader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(fifoReader, 0);
        }
        bool due = false;
        int puts = 0;
        const std::size_t killAt = 1 + random() % 20000;
        relay.onPullBytes = [&](std::size_t relayed) { due = due || (where == inDownload && relayed >= killAt); };
        relay.hold = [&](const std::string& head) {
            if (head.rfind("PUT ", 0) != 0) return false;
            ++puts;
            const bool stop = (where == beforeFirstUpload && puts == 1) || (where == afterAnUpload && puts == 2);
            due = due || stop;
            return stop;
        };
        // The command first, then the running app.
        const bool app = round > kRounds / 2;
        SCOPED_TRACE(app ? "the app" : "murmurly sync");
        auto b = startB(app);
        const int pipeSize = fifoReader >= 0 ? ::fcntl(fifoReader, F_GETPIPE_SZ) : 0;
        ASSERT_TRUE(spinUntil([&] {
            if (fifoReader >= 0) {
                int queued = 0;
                ::ioctl(fifoReader, FIONREAD, &queued);
                due = due || queued >= pipeSize;
            }
            return due || b->state() == QProcess::NotRunning;
        })) << "the command never got where it was to be killed";
        ASSERT_EQ(b->state(), QProcess::Running) << "the command finished before it could be killed: "
                                                 << b->readAllStandardError().toStdString();
        kill(*b);
        relay.hold = nullptr;
        relay.onPullBytes = nullptr;
        if (fifoReader >= 0) {
            // What the killed write left: the part that got written, in an ordinary file.
            std::string part(static_cast<std::size_t>(pipeSize), '\0');
            const ssize_t n = ::read(fifoReader, part.data(), part.size());
            ::close(fifoReader);
            ASSERT_GT(n, 0);
            part.resize(static_cast<std::size_t>(n));
            ::unlink(fifo.c_str());
            write(fifo, part);
        }

        for (const auto& kind : kKinds) {
            const std::string now = readOr(dirB.path() / kFileOf.at(kind));
            EXPECT_TRUE(allowed[kind].count(now)) << kind << " is torn or lost:\n" << now.substr(0, 300);
        }

        // The next pass, a new process, recovers; A then takes what B merged.
        auto next = startB();
        // Spun, not waited for: the relay lives on this thread's event loop.
        ASSERT_TRUE(spinUntil([&] { return next->state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(next->exitCode(), 0) << next->readAllStandardError().toStdString();
        ASSERT_FALSE(passA().error);
        for (const auto& kind : kKinds) {
            EXPECT_EQ(readOr(dirB.path() / kFileOf.at(kind)), readOr(dirA.path() / kFileOf.at(kind))) << kind;
            EXPECT_FALSE(files::exists(dirB.path() / (kFileOf.at(kind) + ".sync-tmp"))) << kind;
        }
        std::vector<std::string> log;
        EXPECT_FALSE(makeEngine(dirB.path(), log)->localChanged());

        // Nothing either side added is lost.
        const std::string r = std::to_string(round);
        const std::string env = readOr(dirB.path() / ".env");
        EXPECT_NE(env.find("GEN=" + r + "\n"), std::string::npos) << env;
        const json words = json::parse(readOr(dirB.path() / "vocabulary.json"));
        const json history = json::parse(readOr(dirB.path() / "history.json"));
        const json ruleList = json::parse(readOr(dirB.path() / "replacements.json"))["rules"];
        auto hasText = [](const json& list, const std::string& key, const std::string& prefix) {
            return std::any_of(list.begin(), list.end(), [&](const json& e) {
                return e.value(key, std::string()).rfind(prefix, 0) == 0;
            });
        };
        EXPECT_TRUE(hasText(words, "text", "A" + r));
        EXPECT_TRUE(hasText(history, "text", "a" + r + " "));
        EXPECT_TRUE(hasText(ruleList, "to", "a" + r));
        EXPECT_EQ(std::count_if(ruleList.begin(), ruleList.end(),
                                [](const json& e) { return e.value("from", std::string()).rfind("word", 0) == 0; }),
                  500);
        EXPECT_EQ(hasText(words, "text", "b" + r), bEdits.count("vocabulary") == 1);
        EXPECT_EQ(hasText(history, "text", "b" + r), bEdits.count("history") == 1);
        EXPECT_EQ(hasText(ruleList, "from", "b" + r), bEdits.count("replacements") == 1);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(readOr(dirB.path() / "hushnote.log", "").find("kq_"), std::string::npos) << "a token reached the log";
}

}  // namespace
}  // namespace murmurly
