// A real update end to end: the install tree `cmake --install` makes of this build is packed the
// way scripts/package.sh packs the portable archive, signed with the test's own key and served
// with its feed from 127.0.0.1; the updater, on the real HTTP client and executor, installs it
// over an older portable install, whose new program then answers --version. A truncated download
// leaves the old install as it was. The relaunch starts a program after its caller has ended.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/Files.h"
#include "base/Json.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"
#include "speech/LocalServers.h"
#include "test_support/TempDir.h"
#include "update/InstallTree.h"
#include "update/ProcessRunner.h"
#include "update/Updater.h"
#include "UpdateTestSupport.h"

namespace murmurly::update {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = MURMURLY_TEST_VERSION;
const std::string kArchivePath = "/murmurly-" + kVersion + "-linux-x86_64.tar.gz";

class UpdateNetworkTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "update_network_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

protected:
    void SetUp() override {
        // The running install: an older portable one, told apart by a file of its own.
        fs::create_directories(tree().parent_path());
        fs::copy(MURMURLY_TEST_INSTALL_TREE, tree(), fs::copy_options::recursive);
        files::createDirectories(tree() / "share/murmurly");
        files::writeFileAtomically(tree() / InstallTree::kPortableMarker, "portable\n");
        files::writeFileAtomically(tree() / "share/murmurly/old-only", "old\n");
        files::createDirectories(temp.path() / "tmp");

        auto entries = test::entriesOf(MURMURLY_TEST_INSTALL_TREE, "murmurly-" + kVersion);
        entries.push_back({"murmurly-" + kVersion + "/share/murmurly", {}, test::TarEntry::Kind::directory, 0755});
        entries.push_back({"murmurly-" + kVersion + "/" + InstallTree::kPortableMarker, "portable\n"});
        archive = test::makeTarGz(entries);
    }

    fs::path tree() const { return temp.path() / "apps" / "murmurly"; }

    void run(std::function<bool()> done) {
        Updater::Options o{executor, http, alerts, workspace, tree(), "0.0.1", Updater::kDefaultAppID,
                           server.base() + "/appcast.json", key.publicKeyBase64(), "https://murmurly.test/download",
                           [this](const std::string& line) { log.push_back(line); }, temp.path() / "tmp", {},
                           Updater::kMaxUnpackedBytes, {},
                           [this](const fs::path& program) {
                               relaunched.push_back(program);
                               return Status(Ok{});
                           }};
        auto updater = Updater::make(std::move(o));
        alerts.answer(0);  // Install and Relaunch
        alerts.answer(1);  // Close, after a failure
        updater->checkNow();
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }

    test::TempDir temp;
    test::SigningKey key;
    std::string archive;
    test::LocalHttpServer server;
    platform::QtExecutor executor;
    platform::QtHttpClient http;
    platform::FakeAlerts alerts;
    platform::FakeWorkspace workspace;
    std::vector<std::string> log;
    std::vector<fs::path> relaunched;
};

TEST_F(UpdateNetworkTest, InstallsARealTreeAndItsProgramAnswers) {
    server.handler = [this](const test::HttpExchange& x) -> test::HttpAnswer {
        if (x.target == "/appcast.json") {
            return {200, json::Json{{"version", kVersion},
                                    {"minOS", "2.17"},
                                    {"url", server.base() + kArchivePath},
                                    {"sha256", crypto::sha256Hex(archive)},
                                    {"signature", key.signBase64(archive)}}
                             .dump()};
        }
        if (x.target == kArchivePath) return {200, archive};
        return {404, ""};
    };
    const auto started = std::chrono::steady_clock::now();
    run([this] { return !relaunched.empty() || alerts.shown.size() > 1; });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

    ASSERT_EQ(alerts.shown.size(), 1u) << (alerts.shown.size() > 1 ? alerts.shown[1].message : "no answer");
    EXPECT_EQ(alerts.shown[0].title, "Murmurly " + kVersion + " is available");
    ASSERT_EQ(relaunched, std::vector<fs::path>{tree() / "bin/murmurly"});
    EXPECT_FALSE(fs::exists(tree() / "share/murmurly/old-only"));
    EXPECT_FALSE(fs::exists(tree().parent_path() / "murmurly.old"));
    EXPECT_TRUE(fs::exists(tree() / "share/metainfo/com.hushnote.app.metainfo.xml"));
    const ProcessOutput answer = ProcessRunner::run(tree() / "bin/murmurly", {"--version"});
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.output, "murmurly " + kVersion);
    std::cout << "archive " << archive.size() / 1024 << " KB; offer to installed in " << ms.count() << " ms\n";
}

TEST_F(UpdateNetworkTest, TruncatedDownloadLeavesTheInstallAlone) {
    server.rawHandler = [this](const test::HttpExchange& x) -> test::RawAnswer {
        if (x.target == "/appcast.json") {
            const std::string feed = json::Json{{"version", kVersion},
                                                {"url", server.base() + kArchivePath},
                                                {"sha256", crypto::sha256Hex(archive)},
                                                {"signature", key.signBase64(archive)}}
                                         .dump();
            return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(feed.size()) + "\r\nConnection: close\r\n\r\n" + feed};
        }
        // The connection drops half-way through the archive.
        return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) + "\r\nConnection: close\r\n\r\n" +
                archive.substr(0, archive.size() / 2)};
    };
    run([this] { return alerts.shown.size() > 1; });
    ASSERT_EQ(alerts.shown.size(), 2u);
    const std::string& message = alerts.shown[1].message;
    EXPECT_TRUE(message.starts_with("Couldn't download the update: ") ||
                message == "The download didn't match its checksum, so it was thrown away.")
        << message;
    EXPECT_TRUE(fs::exists(tree() / "share/murmurly/old-only"));
    EXPECT_TRUE(relaunched.empty());
}

// The relaunch: the new copy starts only once the copy that asked for it has ended.
TEST(Relaunch, StartsTheProgramAfterTheCallerHasEnded) {
    test::TempDir temp;
    const fs::path mark = temp.path() / "mark";
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        const std::string self = std::to_string(::getpid());
        const Status started = ProcessRunner::startAfterThisProcessEnds(
            "/bin/sh", {"-c", "if kill -0 " + self + " 2>/dev/null; then echo early; else echo after; fi > " + mark.string()});
        // Long enough for a program started at once to find its caller still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::_exit(started.ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(caller, &status, 0), caller);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int i = 0; i < 200 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto written = files::readFile(mark);
    ASSERT_TRUE(written.ok()) << "the program never ran";
    EXPECT_EQ(*written, "after\n");
}

}  // namespace
}  // namespace murmurly::update
