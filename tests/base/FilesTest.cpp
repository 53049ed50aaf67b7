#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/Files.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

TEST(Files, AtomicWriteReplacesWholeFileWithModeAndLeavesNoTemporaries) {
    test::TempDir dir;
    auto path = dir.path() / "secret.env";
    ASSERT_TRUE(files::writeFileAtomically(path, "old", files::kPrivateFile));
    ASSERT_TRUE(files::writeFileAtomically(path, "new contents", files::kPrivateFile));
    EXPECT_EQ(*files::readFile(path), "new contents");
    EXPECT_EQ(files::permissions(path), 0600u);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(Files, FailedWriteLeavesTheOldFileIntact) {
    test::TempDir dir;
    auto path = dir.path() / "history.json";
    ASSERT_TRUE(files::writeFileAtomically(path, "[]"));
    // A file-size limit makes the write fail part-way, as a full disk would (and works for root).
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    auto result = files::writeFileAtomically(path, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(result);
    EXPECT_EQ(*files::readFile(path), "[]");
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "the temporary file is removed";
}

TEST(Files, StaleTemporariesOfAKilledWriteAreRemovedAndOnlyThose) {
    test::TempDir dir;
    const auto path = dir.path() / "history.json";
    ASSERT_TRUE(files::writeFileAtomically(path, "[]"));
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    const auto make = [&](const std::string& name, bool stale) {
        ASSERT_TRUE(files::writeFileAtomically(dir.path() / name, "x"));
        if (stale) std::filesystem::last_write_time(dir.path() / name, old);
    };
    make(".history.json.tmp-a1B2c3", true);     // a killed write: goes
    make(".history.json.tmp-d4E5f6", false);    // a write in progress elsewhere: stays
    make(".replacements.json.tmp-g7H8i9", true);  // another file's: stays
    make("history.json.tmp-j0K1l2", true);      // not a temporary name: stays
    std::filesystem::last_write_time(path, old);

    EXPECT_EQ(files::removeStaleTemporaries(path), 1u);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"history.json", ".history.json.tmp-d4E5f6", ".replacements.json.tmp-g7H8i9",
                                           "history.json.tmp-j0K1l2"}));
    EXPECT_EQ(files::removeStaleTemporaries(dir.path() / "missing" / "x.json"), 0u);
}

TEST(Files, WriteIntoMissingDirectoryFailsAsAValue) {
    test::TempDir dir;
    auto r = files::writeFileAtomically(dir.path() / "nope" / "x", "data");
    EXPECT_FALSE(r);
    EXPECT_NE(r.message().find("nope"), std::string::npos);
    EXPECT_FALSE(files::readFile(dir.path() / "missing"));
}

TEST(Files, ConcurrentAppendsNeverInterleaveInsideALine) {
    test::TempDir dir;
    auto path = dir.path() / "hushnote.log";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string line = std::string(200, static_cast<char>('a' + t)) + "\n";
            for (int i = 0; i < 200; ++i) ASSERT_TRUE(files::appendToFile(path, line));
        });
    }
    for (auto& th : threads) th.join();
    auto content = *files::readFile(path);
    EXPECT_EQ(content.size(), 4u * 200u * 201u);
    for (std::size_t pos = 0; pos < content.size(); pos += 201) {
        char c = content[pos];
        EXPECT_EQ(content.substr(pos, 200), std::string(200, c));
        EXPECT_EQ(content[pos + 200], '\n');
    }
}

TEST(Files, SetAsideKeepsTheBytesUnderANewName) {
    test::TempDir dir;
    auto path = dir.path() / "history.json";
    ASSERT_TRUE(files::writeFileAtomically(path, "{corrupt"));
    auto first = files::setAside(path);
    ASSERT_TRUE(first);
    EXPECT_FALSE(files::exists(path));
    EXPECT_EQ(*files::readFile(*first), "{corrupt");
    EXPECT_NE(first->filename().string().find("history.json.unreadable-"), std::string::npos);
    // A second set-aside in the same second does not overwrite the first.
    ASSERT_TRUE(files::writeFileAtomically(path, "{again"));
    auto second = files::setAside(path);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(*files::readFile(*first), "{corrupt");
}

TEST(Files, ModificationTimeHasSubSecondResolution) {
    test::TempDir dir;
    auto path = dir.path() / "replacements.json";
    ASSERT_TRUE(files::writeFileAtomically(path, "[]"));
    timespec times[2] = {{1000, 100'000'000}, {1000, 100'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto a = files::modificationTime(path);
    times[1].tv_nsec = 600'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto b = files::modificationTime(path);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b - *a, std::chrono::milliseconds(500));
    EXPECT_FALSE(files::modificationTime(dir.path() / "missing"));
}

}  // namespace
}  // namespace murmurly
