// The updater in virtual time on the fake platform, with real archives, real files and a real
// child process: the version and glibc tables, the feed's failures, when checks run and what
// they offer, and every way an archive is refused while the running install stays as it was.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "base/Json.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeNetwork.h"
#include "test_support/TempDir.h"
#include "update/InstallTree.h"
#include "update/UpdateInfo.h"
#include "update/Updater.h"
#include "update/Versions.h"
#include "UpdateTestSupport.h"

namespace murmurly::update {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;

constexpr const char* kFeedURL = "https://updates.test/appcast.json";
constexpr const char* kArchiveURL = "https://updates.test/murmurly-2.0.0-linux-x86_64.tar.gz";
constexpr const char* kDownloadPage = "https://murmurly.test/download";

// --- versions --------------------------------------------------------------------------------

TEST(Versions, ComparesDottedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    for (const Case& c : std::vector<Case>{{"1.10", "1.9", true},
                                           {"1.2", "1.2.0", false},
                                           {"1.2.0", "1.2", false},
                                           {"1.2.1", "1.2", true},
                                           {"2", "1.99.99", true},
                                           {"1.9", "1.10", false},
                                           {"1.x", "1.0", false},  // not a number: 0
                                           {"1.x", "0.9", true},
                                           {"1..3", "1.2", true},  // empty pieces dropped
                                           {"", "0.0", false},
                                           {"0.1.0", "0.0.9", true}}) {
        EXPECT_EQ(Versions::isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    }
}

TEST(Versions, MinimumGlibc) {
    struct Case {
        std::optional<std::string> minimum;
        const char* system;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, "2.36", true},
                                           {"2.36", "2.36", true},
                                           {"2.31", "2.36", true},
                                           {"2.37", "2.36", false},
                                           {"2.36.1", "2.36", false},
                                           {"2.36.0.9", "2.36", true},  // only three pieces count
                                           {"3", "2.36", false}}) {
        EXPECT_EQ(Versions::osSatisfies(c.minimum, c.system), c.ok) << c.minimum.value_or("none") << " on " << c.system;
    }
    EXPECT_TRUE(Versions::isNewer(Versions::runningSystemVersion(), "2.0"));
}

TEST(Versions, FeedAddress) {
    EXPECT_EQ(Updater::feedAddress(std::nullopt, "https://murmurly.app/"), "https://murmurly.app/appcast.json");
    EXPECT_EQ(Updater::feedAddress(std::string(""), "https://murmurly.app"), "https://murmurly.app/appcast.json");
    EXPECT_EQ(Updater::feedAddress(std::string("http://127.0.0.1:8/f.json"), "https://murmurly.app/"),
              "http://127.0.0.1:8/f.json");
}

TEST(InstallTreeTest, ReadsIdAndNewestRelease) {
    const auto m = InstallTree::parseMetainfo(
        "<?xml version=\"1.0\"?>\n<!-- <id>com.example.comment</id> -->\n<component>\n  <id> com.hushnote.app </id>\n"
        "  <provides><id>other</id></provides>\n  <releases>\n    <release date=\"2026-12-01\" version='1.4.2'>\n"
        "    </release>\n    <release version=\"1.4.1\"/>\n  </releases>\n</component>\n");
    EXPECT_EQ(m.id, "com.hushnote.app");
    EXPECT_EQ(m.version, "1.4.2");
}

// --- the updater -----------------------------------------------------------------------------

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeTree(tree(), "1.0.0", "com.hushnote.app", "1.0.0", true);
        files::createDirectories(staging());
        http.responder = [this](const platform::HttpRequest& r) -> std::optional<Result<platform::HttpResponse>> {
            requests.push_back(r);
            auto it = served.find(r.url);
            if (it == served.end()) return Result<platform::HttpResponse>(platform::HttpResponse{404, {}, "not here"});
            return it->second;
        };
    }

    fs::path tree() const { return temp.path() / "apps" / "murmurly"; }
    fs::path staging() const { return temp.path() / "tmp"; }

    static std::string program(const std::string& version) { return "#!/bin/sh\necho \"murmurly " + version + "\"\n"; }

    static void writeTree(const fs::path& dir, const std::string& version, const std::string& id,
                          const std::string& programVersion, bool portable) {
        files::createDirectories(dir / "bin");
        files::createDirectories(dir / InstallTree::kMetainfoFolder);
        files::writeFileAtomically(dir / InstallTree::kProgram, program(programVersion), 0755);
        files::writeFileAtomically(dir / InstallTree::kMetainfoFolder / (id + ".metainfo.xml"), test::metainfo(id, version));
        if (portable) {
            files::createDirectories((dir / InstallTree::kPortableMarker).parent_path());
            files::writeFileAtomically(dir / InstallTree::kPortableMarker, "portable\n");
        }
    }

    // The portable archive of a release: one folder holding the install tree.
    static std::vector<TarEntry> release(const std::string& version, const std::string& id = "com.hushnote.app",
                                         std::string programVersion = "") {
        if (programVersion.empty()) programVersion = version;
        const std::string top = "murmurly-" + version;
        return {{top, {}, TarEntry::Kind::directory, 0755},
                {top + "/bin/murmurly", program(programVersion), TarEntry::Kind::file, 0755},
                {top + "/share/metainfo/" + id + ".metainfo.xml", test::metainfo(id, version)},
                {top + "/share/icons/hicolor/scalable/apps/com.hushnote.app.svg", "<svg/>"},
                {top + "/share/icons/hicolor/scalable/apps/murmurly.svg", "com.hushnote.app.svg", TarEntry::Kind::symlink},
                {top + "/share/murmurly/portable", "portable\n"}};
    }

    // Serves the feed and the archive; the feed's checksum and signature are the archive's unless
    // overridden.
    void serve(const std::string& archive, std::map<std::string, std::string> overrides = {},
               const std::string& version = "2.0.0") {
        json::Json feed = {{"version", version},
                           {"url", kArchiveURL},
                           {"sha256", crypto::sha256Hex(archive)},
                           {"signature", key.signBase64(archive)},
                           {"notes", "Faster start."}};
        for (auto& [k, v] : overrides) feed[k] = v;
        served.insert_or_assign(kFeedURL, platform::HttpResponse{200, {}, feed.dump()});
        served.insert_or_assign(kArchiveURL, platform::HttpResponse{200, {}, archive});
    }

    void make(std::function<void(Updater::Options&)> adjust = {}) {
        Updater::Options o{executor,
                           http,
                           alerts,
                           workspace,
                           tree(),
                           "1.0.0",
                           Updater::kDefaultAppID,
                           kFeedURL,
                           key.publicKeyBase64(),
                           kDownloadPage,
                           [this](const std::string& line) { logLines.push_back(line); },
                           staging(),
                           "2.36",
                           16 * 1024 * 1024,
                           {},
                           [this](const fs::path& p) {
                               relaunched.push_back(p);
                               return Status(Ok{});
                           }};
        if (adjust) adjust(o);
        updater = Updater::make(std::move(o));
        updater->hooks.status = [this](const std::string& s) { statuses.push_back(s); };
        updater->hooks.automaticChecksEnabled = [this] { return automatic; };
        updater->hooks.skippedVersion = [this] { return skipped; };
        updater->hooks.setSkippedVersion = [this](const std::string& v) { skipped = v; };
        updater->hooks.quit = [this] { ++quits; };
    }

    bool logged(const std::string& line) const {
        return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
    }
    std::string runningProgram() const { return files::readFile(tree() / InstallTree::kProgram).value(); }
    std::vector<fs::path> stagingFolders() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(staging())) out.push_back(e.path());
        return out;
    }
    // The one alert after the offer, when the install failed.
    void expectRefused(const std::string& message) {
        ASSERT_EQ(alerts.shown.size(), 2u) << message;
        EXPECT_EQ(alerts.shown[1].title, "Couldn't update");
        EXPECT_EQ(alerts.shown[1].message, message);
        EXPECT_EQ(alerts.shown[1].buttons, (std::vector<std::string>{"Download from Website", "Close"}));
        EXPECT_EQ(runningProgram(), program("1.0.0")) << "the running install is untouched";
        EXPECT_TRUE(fs::exists(tree() / InstallTree::kPortableMarker));
        EXPECT_FALSE(fs::exists(tree().parent_path() / "murmurly.old"));
        EXPECT_TRUE(relaunched.empty());
        EXPECT_EQ(quits, 0);
        EXPECT_FALSE(updater->busy());
        EXPECT_TRUE(logged("Update failed: " + message));
    }

    FakeExecutor executor;
    platform::FakeHttpClient http;
    platform::FakeAlerts alerts;
    platform::FakeWorkspace workspace;
    test::TempDir temp;
    test::SigningKey key;
    std::map<std::string, Result<platform::HttpResponse>> served;
    std::vector<platform::HttpRequest> requests;
    std::vector<std::string> logLines;
    std::vector<std::string> statuses;
    std::vector<fs::path> relaunched;
    int quits = 0;
    bool automatic = true;
    std::optional<std::string> skipped;
    std::shared_ptr<Updater> updater;
};

TEST_F(UpdaterTest, GoodUpdateReplacesTheTreeAndRelaunches) {
    serve(test::makeTarGz(release("2.0.0")));
    make();
    alerts.answer(0);  // Install and Relaunch
    updater->checkNow();
    executor.runUntilIdle();

    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Murmurly 2.0.0 is available");
    EXPECT_EQ(alerts.shown[0].message,
              "You have 1.0.0.\n\nFaster start.\n\nThe update is downloaded, its signature checked, and the app "
              "replaces itself and relaunches.");
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Install and Relaunch", "Later", "Skip This Version"}));

    EXPECT_EQ(runningProgram(), program("2.0.0"));
    EXPECT_TRUE(fs::is_symlink(tree() / "share/icons/hicolor/scalable/apps/murmurly.svg"));
    EXPECT_TRUE(fs::exists(tree() / InstallTree::kPortableMarker));
    EXPECT_EQ(fs::status(tree() / InstallTree::kProgram).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_FALSE(fs::exists(tree().parent_path() / "murmurly.old"));
    EXPECT_FALSE(fs::exists(tree().parent_path() / ".murmurly.incoming"));
    EXPECT_TRUE(stagingFolders().empty()) << "the staging folder is removed after a good install";
    EXPECT_EQ(relaunched, std::vector<fs::path>{tree() / "bin/murmurly"});
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Downloading Murmurly 2.0.0\xE2\x80\xA6", "Installing\xE2\x80\xA6"}));
    EXPECT_TRUE(logged("Installing update 2.0.0 from " + std::string(kArchiveURL)));
    EXPECT_TRUE(logged("Installed 2.0.0; relaunching"));

    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].timeout, seconds(15));
    EXPECT_EQ(requests[1].timeout, seconds(120));
    EXPECT_EQ(platform::findHeader(requests[0].headers, "cache-control"), "no-cache");
}

TEST_F(UpdaterTest, TamperedArchivesAreRefused) {
    test::SigningKey otherKey;
    const std::string good = test::makeTarGz(release("2.0.0"));
    const std::string truncated = good.substr(0, good.size() / 2);
    struct Case {
        const char* what;
        std::string archive;
        std::map<std::string, std::string> feed;  // overrides; the signature is the archive's unless given
        std::string message;
        bool unpacksNothing;
    };
    std::vector<Case> cases{
        {"checksum mismatch", good, {{"sha256", std::string(64, 'a')}},
         "The download didn't match its checksum, so it was thrown away.", true},
        {"signed by another key", good, {{"signature", otherKey.signBase64(good)}},
         "The download's signature didn't verify, so it was thrown away.", true},
        {"signature not Base64", good, {{"signature", "**not base64**"}},
         "The download's signature didn't verify, so it was thrown away.", true},
        {"truncated download", truncated, {{"sha256", crypto::sha256Hex(good)}, {"signature", key.signBase64(good)}},
         "The download didn't match its checksum, so it was thrown away.", true},
        {"another app", test::makeTarGz(release("2.0.0", "com.example.other")), {},
         "The archive holds a different app (com.example.other)", false},
        {"another version", test::makeTarGz(release("1.9.0")), {},
         "The archive says it's version 1.9.0 but the feed promised 2.0.0", false},
        {"program of another version", test::makeTarGz(release("2.0.0", "com.hushnote.app", "1.0.0")), {},
         "The new app failed code-signature verification: murmurly 1.0.0", false},
        {"not an archive", std::string(4000, 'x'), {},
         "The update archive couldn't be unpacked: Unrecognized archive format", false},
        {"no install tree", test::makeTarGz({{"readme.txt", "hello"}}), {},
         "The update archive couldn't be unpacked: it holds no Murmurly install (no bin/murmurly)", false},
    };
    auto addTo = [](std::vector<TarEntry> entries, TarEntry extra) {
        entries.push_back(std::move(extra));
        return entries;
    };
    const fs::path outside = temp.path() / "escaped";
    const std::string unpack = "The update archive couldn't be unpacked: ";
    const std::string linkOut = unpack + "a link points outside the folder (murmurly-2.0.0/bin/escape";
    for (const auto& [what, entry, message] : std::vector<std::tuple<const char*, TarEntry, std::string>>{
             {"dot-dot path", {"murmurly-2.0.0/../../escaped", "owned"},
              unpack + "an entry points outside the folder (murmurly-2.0.0/../../escaped)"},
             {"absolute path", {outside.string(), "owned"},
              unpack + "an entry points outside the folder (" + outside.string() + ")"},
             {"link out", {"murmurly-2.0.0/bin/escape", "../../..", TarEntry::Kind::symlink}, linkOut + " -> ../../..)"},
             {"absolute link", {"murmurly-2.0.0/bin/escape", "/etc", TarEntry::Kind::symlink}, linkOut + " -> /etc)"},
             {"hard link out", {"murmurly-2.0.0/bin/escape", "../../escaped", TarEntry::Kind::hardlink}, linkOut + ")"},
         }) {
        cases.push_back({what, test::makeTarGz(addTo(release("2.0.0"), entry)), {}, message, false});
    }
    cases.push_back({"archive bomb",
                     test::makeTarGz(addTo(release("2.0.0"), {"murmurly-2.0.0/share/big", "", TarEntry::Kind::file,
                                                              0644, 64u * 1024 * 1024})),
                     {}, unpack + "it unpacks to more than 16 MB", false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.shown.clear();
        logLines.clear();
        for (const auto& f : stagingFolders()) fs::remove_all(f);
        serve(c.archive, c.feed);
        make();
        alerts.answer(0);
        updater->checkNow();
        executor.runUntilIdle();
        expectRefused(c.message);
        if (c.unpacksNothing) {
            EXPECT_TRUE(stagingFolders().empty()) << "nothing was unpacked";
        }
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(fs::exists(temp.path() / "apps" / "escaped"));
    }
}

TEST_F(UpdaterTest, PackagedOrReadOnlyInstallOffersTheDownloadPage) {
    serve(test::makeTarGz(release("2.0.0")));
    // Installed by the package manager (no portable marker): it updates the package, not us.
    fs::remove(tree() / InstallTree::kPortableMarker);
    make();
    alerts.answer(0);
    alerts.answer(0);  // Download from Website
    updater->checkNow();
    executor.runUntilIdle();
    const std::string message = "Murmurly can't replace itself in " + tree().string() +
                                ". Download the new version from the website and drag it over the old one.";
    fs::create_directories(tree() / "share/murmurly");
    files::writeFileAtomically(tree() / InstallTree::kPortableMarker, "portable\n");
    expectRefused(message);
    EXPECT_EQ(workspace.openedURLs, std::vector<std::string>{kDownloadPage});

    // A portable install in a folder this user cannot write (root writes anywhere).
    if (::geteuid() == 0) return;
    alerts.shown.clear();
    fs::permissions(tree().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    make();
    alerts.answer(0);
    alerts.answer(1);
    updater->checkNow();
    executor.runUntilIdle();
    fs::permissions(tree().parent_path(), fs::perms::owner_all);
    expectRefused("Murmurly can't replace itself in " + tree().parent_path().string() +
                  ". Download the new version from the website and drag it over the old one.");
}

TEST_F(UpdaterTest, FailedMoveInRestoresTheOldTree) {
    serve(test::makeTarGz(release("2.0.0")));
    make([this](Updater::Options& o) {
        o.move = [this](const fs::path& from, const fs::path& to) -> Status {
            if (to == tree()) {
                if (from.filename() == ".murmurly.incoming") return Error{"No space left on device"};
            }
            std::error_code ec;
            fs::rename(from, to, ec);
            return ec ? Status(Error{ec.message()}) : Status(Ok{});
        };
    });
    alerts.answer(0);
    updater->checkNow();
    executor.runUntilIdle();
    expectRefused("Couldn't install the update: couldn't move the new app in (No space left on device)");
    EXPECT_FALSE(fs::exists(tree().parent_path() / ".murmurly.incoming"));
}

TEST_F(UpdaterTest, FeedFailuresAreShownWithTheirReason) {
    struct Case {
        std::optional<Result<platform::HttpResponse>> answer;
        std::string message;
    };
    const std::string huge = "{\"version\":\"2.0.0\",\"notes\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    const std::vector<Case> cases{
        {platform::HttpResponse{200, {}, "<html>moved</html>"}, "Couldn't read the update feed: malformed feed ("},
        {platform::HttpResponse{200, {}, "[1,2]"}, "Couldn't read the update feed: malformed feed (not a JSON object)"},
        {platform::HttpResponse{200, {}, R"({"version":"2.0.0","sha256":"ab","signature":"cd"})"},
         "Couldn't read the update feed: malformed feed (no \"url\")"},
        {platform::HttpResponse{200, {}, R"({"version":2,"url":"u","sha256":"ab","signature":"cd"})"},
         "Couldn't read the update feed: malformed feed (\"version\" is not a string)"},
        {platform::HttpResponse{200, {}, huge}, "Couldn't read the update feed: malformed feed (larger than 1024 KB)"},
        {platform::HttpResponse{503, {}, "busy"}, "Couldn't read the update feed: HTTP 503"},
        {Result<platform::HttpResponse>(Error{"Connection refused"}), "Couldn't read the update feed: Connection refused"},
    };
    make();
    for (const Case& c : cases) {
        alerts.shown.clear();
        served.insert_or_assign(kFeedURL, *c.answer);
        alerts.answer(1);
        updater->checkNow();
        executor.runUntilIdle();
        ASSERT_EQ(alerts.shown.size(), 1u) << c.message;
        EXPECT_EQ(alerts.shown[0].title, "Couldn't update");
        EXPECT_TRUE(alerts.shown[0].message.starts_with(c.message)) << alerts.shown[0].message;
        EXPECT_TRUE(logged("Update check failed: " + alerts.shown[0].message));
    }
    // An automatic check only logs.
    alerts.shown.clear();
    updater->check(false);
    executor.runUntilIdle();
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(runningProgram(), program("1.0.0"));
}

TEST_F(UpdaterTest, NothingNewOrTooNewForThisSystemIsUpToDate) {
    for (const auto& [overrides, line] : std::vector<std::pair<std::map<std::string, std::string>, std::string>>{
             {{{"version", "1.0"}}, "Update check: 1.0.0 is current"},
             {{{"minOS", "2.99"}}, "Update 2.0.0 needs glibc 2.99; skipping"}}) {
        alerts.shown.clear();
        logLines.clear();
        serve("archive", overrides, overrides.count("version") ? overrides.at("version") : "2.0.0");
        make();
        updater->check(false);
        executor.runUntilIdle();
        EXPECT_TRUE(alerts.shown.empty());
        updater->checkNow();
        executor.runUntilIdle();
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].title, "You're up to date");
        EXPECT_EQ(alerts.shown[0].message, "Murmurly 1.0.0 is the latest version.");
        EXPECT_TRUE(logged(line)) << line;
        EXPECT_EQ(requests.back().url, kFeedURL) << "nothing was downloaded";
    }
}

TEST_F(UpdaterTest, AutomaticChecksRespectTheSettingLaterAndSkip) {
    serve(test::makeTarGz(release("2.0.0")));
    make();
    updater->startAutomaticChecks();
    automatic = false;
    executor.advanceBy(seconds(20));
    EXPECT_TRUE(requests.empty()) << "UPDATES off: no automatic check";

    automatic = true;
    alerts.answer(1);  // Later
    executor.advanceBy(seconds(86400));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(requests.size(), 1u);
    executor.advanceBy(seconds(86400));
    EXPECT_EQ(requests.size(), 2u) << "checked again a day later";
    EXPECT_EQ(alerts.shown.size(), 1u) << "but a postponed version is not offered again in this session";

    alerts.answer(2);  // Skip This Version
    updater->checkNow();
    executor.runUntilIdle();
    ASSERT_EQ(alerts.shown.size(), 2u) << "the menu offers a postponed version";
    EXPECT_EQ(skipped, "2.0.0");
    EXPECT_TRUE(logged("Skipping update 2.0.0"));

    // A new process: nothing postponed, the skip persists.
    make();
    updater->check(false);
    executor.runUntilIdle();
    EXPECT_EQ(alerts.shown.size(), 2u) << "a skipped version is not offered by automatic checks";
    alerts.answer(1);
    updater->checkNow();
    executor.runUntilIdle();
    EXPECT_EQ(alerts.shown.size(), 3u) << "\"Check for Updates…\" offers a skipped version";
    EXPECT_EQ(runningProgram(), program("1.0.0"));
}

TEST_F(UpdaterTest, OneCheckAtATime) {
    serve(test::makeTarGz(release("2.0.0")));
    http.responder = nullptr;  // answers come when the test says
    make();
    updater->checkNow();
    updater->checkNow();
    updater->check(false);
    executor.runUntilIdle();
    EXPECT_EQ(http.callCount(), 1u);
    EXPECT_TRUE(updater->busy());
    alerts.answer(1);
    http.respond(0, 200, R"({"version":"1.0.0","url":"u","sha256":"","signature":""})");
    executor.runUntilIdle();
    EXPECT_FALSE(updater->busy());
}

}  // namespace
}  // namespace murmurly::update
