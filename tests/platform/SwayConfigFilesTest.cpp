// sway's configuration with the files it includes, expanded the way sway expands an include line:
// the binding is found whichever way the user's configuration reaches the file that holds it, and
// an include line never runs a command.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/wayland/SwayConfigFiles.h"
#include "platform/linux/wayland/SwayKeyMonitor.h"
#include "test_support/TempDir.h"

namespace murmurly::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBindings = "bindsym --no-repeat F9 nop murmurly-press\nbindsym --release F9 nop murmurly-release\n";

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

class SwayConfigFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.path() / "my sway";  // a folder name that must not split into two words
        config_ = root_ / "config";
        ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
        ::setenv("MURMURLY_TEST_SWAY_KEYS", (dir_.path() / "env").c_str(), 1);
    }
    std::string keyFor(const std::string& config) const {
        return SwayKeyMonitor::boundKey(SwayConfigFiles::withIncludes(config, config_.string()));
    }

    murmurly::test::TempDir dir_;
    fs::path root_;
    fs::path config_;
};

TEST_F(SwayConfigFilesTest, TheBindingIsFoundInAnIncludedFileHoweverTheIncludeNamesIt) {
    struct Case {
        const char* name;
        std::string includeLine;
        fs::path file;
    };
    const Case cases[] = {
        {"glob", "include " + (dir_.path() / "etc/config.d").string() + "/*", dir_.path() / "etc/config.d/50-murmurly"},
        {"relative to the config's folder", "include keys/murmurly.conf", root_ / "keys/murmurly.conf"},
        {"home", "include ~/.config/sway/extra", dir_.path() / "home/.config/sway/extra"},
        {"environment variable", "include $MURMURLY_TEST_SWAY_KEYS/keys", dir_.path() / "env/keys"},
        {"sway variable", "set $conf " + (dir_.path() / "vars").string() + "\ninclude $conf/keys", dir_.path() / "vars/keys"},
        {"nested, relative to the including file", "include " + (dir_.path() / "a/first").string(),
         dir_.path() / "a/b/second"},
    };
    write(dir_.path() / "a/first", "include b/second\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.file, kBindings);
        EXPECT_EQ(keyFor("bindsym Mod4+Return exec foot\n" + c.includeLine + "\n"), "F9");
        fs::remove(c.file);
        EXPECT_EQ(keyFor("bindsym Mod4+Return exec foot\n" + c.includeLine + "\n"), "") << "found without the file";
    }
}

TEST_F(SwayConfigFilesTest, AKeyBoundThroughAVariableIsNamedAsTheUserHoldsIt) {
    write(dir_.path() / "vars/keys", "set $ptt F9\nbindsym --no-repeat $mod+$ptt nop murmurly-press\n");
    // $mod2 is its own variable, not $mod followed by 2.
    EXPECT_EQ(keyFor("set $mod Mod4\nset $mod2 Mod1\ninclude " + (dir_.path() / "vars/keys").string() + "\n"),
              "Mod4+F9");
    EXPECT_EQ(keyFor("set $mod Mod4\nset $mod2 Mod1\nbindsym $mod2+F9 nop murmurly-press\n"), "Mod1+F9");
    EXPECT_EQ(keyFor("bindsym $undefined+F9 nop murmurly-press\n"), "$undefined+F9");
}

TEST_F(SwayConfigFilesTest, LoopsEndAndIncludeLinesRunNoCommand) {
    // Two files that include each other, and the loaded file included again.
    write(dir_.path() / "loop/a", "include b\n");
    write(dir_.path() / "loop/b", "include a\ninclude " + config_.string() + "\n" + kBindings);
    write(config_, "include " + (dir_.path() / "loop/a").string() + "\n");
    EXPECT_EQ(keyFor("include " + (dir_.path() / "loop/a").string() + "\n"), "F9");

    const fs::path witness = dir_.path() / "ran";
    for (const std::string& line : {"include $(touch " + witness.string() + ")", "include `touch " + witness.string() + "`"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(keyFor(line + "\n"), "");
        EXPECT_FALSE(fs::exists(witness)) << "an include line ran a command";
    }
}

}  // namespace
}  // namespace murmurly::platform
