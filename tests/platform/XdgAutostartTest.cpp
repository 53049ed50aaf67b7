#include <gtest/gtest.h>

#include "base/Files.h"
#include "platform/linux/XdgAutostart.h"
#include "test_support/TempDir.h"

namespace murmurly::platform {
namespace {

TEST(XdgAutostart, ExecLineRoundTripsAwkwardPaths) {
    const std::vector<std::vector<std::string>> cases = {
        {"/usr/bin/murmurly", "--background"},
        {"/home/ann/My Apps/murmurly", "--background"},
        {"/opt/100%/mur\"mur$ly`x`\\y", "--background"},
        {"/tmp/tab\there", "--background"},
    };
    for (const auto& args : cases) {
        auto line = XdgAutostart::execLine(args);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        auto back = XdgAutostart::parseExecLine(line);
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(*back, args) << line;
    }
    EXPECT_EQ(XdgAutostart::execLine({"/usr/bin/murmurly", "--background"}), "/usr/bin/murmurly --background");
    EXPECT_FALSE(XdgAutostart::parseExecLine("\"unterminated --background"));
}

TEST(XdgAutostart, InstallReadBackAndRemove) {
    test::TempDir dir;
    XdgAutostart entry(dir.path() / "autostart" / "com.hushnote.app.desktop");
    EXPECT_FALSE(entry.exists());
    EXPECT_FALSE(entry.programArguments());
    ASSERT_TRUE(entry.install({"/home/ann/bin/murmurly", "--background"}));
    EXPECT_TRUE(entry.exists());
    EXPECT_EQ(*entry.programArguments(), (std::vector<std::string>{"/home/ann/bin/murmurly", "--background"}));
    auto content = *files::readFile(dir.path() / "autostart" / "com.hushnote.app.desktop");
    EXPECT_TRUE(content.starts_with("[Desktop Entry]\nType=Application\n"));
    ASSERT_TRUE(entry.remove());
    EXPECT_FALSE(entry.exists());
    EXPECT_TRUE(entry.remove()) << "removing what is not there is fine";
}

TEST(XdgAutostart, EntryWithoutExecReadsAsEmpty) {
    test::TempDir dir;
    auto file = dir.path() / "x.desktop";
    ASSERT_TRUE(files::writeFileAtomically(file, "[Desktop Entry]\nName=x\n[Other]\nExec=/not/this\n"));
    XdgAutostart entry(file);
    auto args = entry.programArguments();
    ASSERT_TRUE(args);
    EXPECT_TRUE(args->empty());
}

}  // namespace
}  // namespace murmurly::platform
