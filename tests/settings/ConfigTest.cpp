#include <gtest/gtest.h>

#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "platform/fake/FakeDesktop.h"
#include "settings/Config.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

class ConfigTest : public ::testing::Test {
protected:
    std::unique_ptr<Config> make() {
        Config::Options o;
        o.home = home.path();
        o.environment = [this](const std::string& k) -> std::optional<std::string> {
            auto it = environment.find(k);
            if (it == environment.end()) return std::nullopt;
            return it->second;
        };
        o.executable = "/opt/murmurly/bin/murmurly";
        o.mainQueue = &executor.main();
        o.notifications = &center;
        o.loginItems = &loginItems;
        o.legacyLaunchAgent = home.path() / ".config/autostart/com.brindlo.quietpen.desktop";
        return std::make_unique<Config>(std::move(o));
    }
    void writeEnv(const Config& c, const std::string& content) {
        ASSERT_TRUE(files::writeFileAtomically(c.envURL(), content));
    }

    test::TempDir home;
    std::map<std::string, std::string> environment;
    FakeExecutor executor;
    NotificationCenter center{executor.main()};
    platform::FakeLoginItems loginItems;
};

TEST_F(ConfigTest, FirstStartCreatesTheDirectoryAndTheExactDefaultFileOwnerOnly) {
    auto c = make();
    EXPECT_EQ(c->dir(), home.path() / ".config/hushnote");
    EXPECT_EQ(*files::readFile(c->envURL()),
              "# Murmurly settings — edit here or from the settings window.\n"
              "# Add your own OpenRouter key in Settings → Transcription (nothing ships with one).\n"
              "CLEANUP=1\nPOLISH=1\nAUTOLEARN=1\nSOUNDS=1\nUPDATES=1\n");
    EXPECT_EQ(files::permissions(c->envURL()), 0600u);
    // An existing file is never replaced by the defaults.
    writeEnv(*c, "MODEL=x\n");
    auto again = make();
    EXPECT_EQ(again->model(), "x");
}

TEST_F(ConfigTest, HushnoteHomeWinsAndSkipsMigration) {
    auto custom = home.path() / "elsewhere";
    environment["HUSHNOTE_HOME"] = custom.string();
    ASSERT_TRUE(files::createDirectories(home.path() / ".config/quietpen"));
    auto c = make();
    EXPECT_EQ(c->dir(), custom);
    EXPECT_TRUE(files::exists(custom / ".env"));
    EXPECT_TRUE(files::exists(home.path() / ".config/quietpen"));
    environment["HUSHNOTE_HOME"] = "";
    EXPECT_EQ(make()->dir(), home.path() / ".config/hushnote");
}

TEST_F(ConfigTest, LegacyDirectoryIsMovedWithItsLogAndTheOldLoginEntryReplaced) {
    auto legacy = home.path() / ".config/quietpen";
    ASSERT_TRUE(files::createDirectories(legacy));
    ASSERT_TRUE(files::writeFileAtomically(legacy / ".env", "MODEL=legacy-model\n"));
    ASSERT_TRUE(files::writeFileAtomically(legacy / "quietpen.log", "old log\n"));
    auto agent = home.path() / ".config/autostart/com.brindlo.quietpen.desktop";
    ASSERT_TRUE(files::createDirectories(agent.parent_path()));
    ASSERT_TRUE(files::writeFileAtomically(agent, "[Desktop Entry]\n"));

    auto c = make();
    EXPECT_FALSE(files::exists(legacy));
    EXPECT_EQ(c->model(), "legacy-model");
    EXPECT_EQ(*files::readFile(c->logURL()), "old log\n");
    EXPECT_FALSE(files::exists(agent));
    EXPECT_FALSE(c->launchAtLogin()) << "switched on later, on the main queue";
    executor.runUntilIdle();
    ASSERT_TRUE(loginItems.arguments);
    EXPECT_EQ(*loginItems.arguments, (std::vector<std::string>{"/opt/murmurly/bin/murmurly", "--background"}));
}

TEST_F(ConfigTest, ParsingRules) {
    struct Case {
        const char* content;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"MODEL = openai/whisper  \n", "MODEL", "openai/whisper"},
        {"\tMODEL\t=\tx\t\n", "MODEL", "x"},
        {"KEY=a=b==c\n", "KEY", "a=b==c"},
        {"KEY=\"quoted value\"\n", "KEY", "\"quoted value\""},
        {"# KEY=commented\n", "KEY", std::nullopt},
        {"  # KEY=indented comment\n", "KEY", std::nullopt},
        {"KEY\n", "KEY", std::nullopt},
        {"KEY=first\nKEY=second\n", "KEY", "second"},
        {"\n\n  \nKEY=v", "KEY", "v"},
        {"KEY=v\r\n", "KEY", "v\r"},  // only a line feed ends a line
        {"=orphan\n", "", "orphan"},
        {"KEY=\n", "KEY", ""},
    };
    for (const auto& c : cases) {
        auto env = Config::parse(c.content);
        auto it = env.find(c.key);
        std::optional<std::string> got;
        if (it != env.end()) got = it->second;
        EXPECT_EQ(got, c.value) << c.content;
    }
}

TEST_F(ConfigTest, JunkOrMissingFileReadsAsDefaults) {
    auto c = make();
    static const char junk[] = "\xff\xfe garbage\0\x01 no equals\n=\n==\n#\n";
    writeEnv(*c, std::string(junk, sizeof junk - 1));
    EXPECT_EQ(c->model(), OFFLINE_MODEL);  // no key anywhere either: dictation stays on this computer
    EXPECT_TRUE(c->cleanup());
    EXPECT_FALSE(c->polish());
    ASSERT_TRUE(files::removeFile(c->envURL()));
    EXPECT_TRUE(c->env().empty());
    EXPECT_TRUE(c->sounds());
    EXPECT_EQ(c->xfyunFrameIntervalMs(), 0);
}

// A change rewrites the whole file: one written over by another program is left as it is rather
// than replaced by the one key (a readable file still takes the change).
TEST_F(ConfigTest, AChangeNeverReplacesAFileThatCannotBeReadAsText) {
    auto c = make();
    static const char junk[] = "SONIOX_API_KEY=abc\n\xff\xfe garbage\0\x01\n";
    const std::string damaged(junk, sizeof junk - 1);
    writeEnv(*c, damaged);
    c->setFlag("SOUNDS", false);
    EXPECT_EQ(files::readFile(c->envURL()).value(), damaged);
    writeEnv(*c, "SONIOX_API_KEY=abc\n");
    c->setFlag("SOUNDS", false);
    EXPECT_EQ(files::readFile(c->envURL()).value(), "SONIOX_API_KEY=abc\nSOUNDS=0\n");
}

TEST_F(ConfigTest, FlagsAndThePolishRule) {
    auto c = make();
    struct Case {
        const char* line;
        bool cleanup;  // default on
        bool polish;   // absent means off
    };
    const Case cases[] = {
        {"", true, false},
        {"CLEANUP=Off\nPOLISH=Off\n", false, false},
        {"CLEANUP=FALSE\nPOLISH=nO\n", false, false},
        {"CLEANUP=0\nPOLISH=0\n", false, false},
        {"CLEANUP=yes\nPOLISH=yes\n", true, true},
        {"CLEANUP=\nPOLISH=\n", true, true},  // present but empty is on
        {"CLEANUP=offf\nPOLISH=whatever\n", true, true},
    };
    for (const auto& k : cases) {
        writeEnv(*c, k.line);
        EXPECT_EQ(c->cleanup(), k.cleanup) << k.line;
        EXPECT_EQ(c->polish(), k.polish) << k.line;
    }
    c->setFlag("LIVE_TYPING", false);
    EXPECT_EQ(c->env()["LIVE_TYPING"], "0");
    EXPECT_FALSE(c->liveTyping());
}

TEST_F(ConfigTest, TextSettingsAndTheirFallbackChains) {
    auto c = make();
    writeEnv(*c, "MODEL=\n");
    EXPECT_EQ(c->model(), OFFLINE_MODEL);
    environment["GEMINI_API_KEY"] = "g";
    EXPECT_EQ(c->model(), DEFAULT_MODEL);
    environment.erase("GEMINI_API_KEY");
    environment["HUSHNOTE_MODEL"] = "gemini-2.5-flash";
    EXPECT_EQ(c->model(), "gemini-2.5-flash");
    EXPECT_TRUE(c->modelSelfPolishes());
    writeEnv(*c, "CLEANUP=0\n");
    EXPECT_FALSE(c->modelSelfPolishes());
    environment.erase("HUSHNOTE_MODEL");

    writeEnv(*c, "POLISH_MODEL=p\n");
    EXPECT_EQ(c->polishModel(), "p");
    EXPECT_EQ(c->polishModelStrong(), "p");
    EXPECT_EQ(c->polishScreenModel(), "google/gemini-2.5-flash-lite");
    EXPECT_EQ(c->steModel(), "p");
    writeEnv(*c, "POLISH_MODEL=p\nPOLISH_MODEL_STRONG=s\n");
    EXPECT_EQ(c->steModel(), "s");
    writeEnv(*c, "POLISH_MODEL=p\nPOLISH_MODEL_STRONG=s\nSTE_MODEL=t\n");
    EXPECT_EQ(c->steModel(), "t");
    writeEnv(*c, "");
    EXPECT_EQ(c->polishModelStrong(), "google/gemini-2.5-flash");
    EXPECT_EQ(c->steModel(), "deepseek/deepseek-v4-flash-0731");
    EXPECT_EQ(c->wordsModel(), Config::kWordsDefaultModel);
    EXPECT_EQ(c->hotkey(), "Control_R");
}

TEST_F(ConfigTest, KeysComeFromTheEnvironmentFirstAndXfyunNeedsAllThree) {
    auto c = make();
    writeEnv(*c, "OPENROUTER_API_KEY=file-key\nXFYUN_APP_ID=a\nXFYUN_API_KEY=k\n");
    EXPECT_EQ(c->apiKey(), "file-key");
    environment["OPENROUTER_API_KEY"] = "env-key";
    EXPECT_EQ(c->apiKey(), "env-key");
    environment["OPENROUTER_API_KEY"] = "";
    EXPECT_EQ(c->apiKey(), "file-key");
    EXPECT_FALSE(c->geminiKey());
    EXPECT_FALSE(c->xfyunCredentials());
    environment["XFYUN_API_SECRET"] = "s";
    auto x = c->xfyunCredentials();
    ASSERT_TRUE(x);
    EXPECT_EQ(x->appId + x->apiKey + x->apiSecret, "aks");
}

TEST_F(ConfigTest, FrameIntervalParsesSignedDecimalsOnly) {
    auto c = make();
    const std::pair<const char*, int> cases[] = {{"40", 40}, {"+40", 40}, {"-5", -5}, {"abc", 0}, {"12ms", 0},
                                                 {"", 0}, {"++4", 0}, {"99999999999999", 0}, {"4.5", 0}};
    for (auto [v, expected] : cases) {
        writeEnv(*c, std::string("XFYUN_FRAME_MS=") + v + "\n");
        EXPECT_EQ(c->xfyunFrameIntervalMs(), expected) << v;
    }
}

TEST_F(ConfigTest, WritesAreSortedKeepUnknownKeysDropCommentsAndPostOnce) {
    auto c = make();
    writeEnv(*c, "# mine\nZED=1\nMY_OWN_KEY=keep me\nA_B=2\nA=1\n");
    int posts = 0;
    auto token = center.addObserver(notifications::settingsChanged, [&](const Notification&) { ++posts; });
    c->set("MODEL", std::string("soniox-rt"));
    executor.runUntilIdle();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(*files::readFile(c->envURL()), "A=1\nA_B=2\nMODEL=soniox-rt\nMY_OWN_KEY=keep me\nZED=1\n");
    EXPECT_EQ(files::permissions(c->envURL()), 0600u);
    c->set("MODEL", std::string(""));
    c->set("ZED", std::nullopt);
    EXPECT_EQ(*files::readFile(c->envURL()), "A=1\nA_B=2\nMY_OWN_KEY=keep me\n");
}

TEST_F(ConfigTest, LaunchAtLoginEntryIsRefreshedWhenTheProgramMoved) {
    loginItems.arguments = std::vector<std::string>{"/old/place/murmurly", "--background"};
    auto c = make();
    EXPECT_EQ(loginItems.installs, 0);
    executor.runUntilIdle();
    EXPECT_EQ(loginItems.installs, 1);
    EXPECT_EQ((*loginItems.arguments)[0], "/opt/murmurly/bin/murmurly");

    // Matching path: untouched. Unreadable entry: left alone.
    auto again = make();
    executor.runUntilIdle();
    EXPECT_EQ(loginItems.installs, 1);
    loginItems.unreadable = true;
    auto third = make();
    executor.runUntilIdle();
    EXPECT_EQ(loginItems.installs, 1);
    loginItems.unreadable = false;
    loginItems.arguments = std::vector<std::string>{};
    auto fourth = make();
    executor.runUntilIdle();
    EXPECT_EQ(loginItems.installs, 2);
}

TEST_F(ConfigTest, LaunchAtLoginFailureIsLogged) {
    auto c = make();
    loginItems.failWith = "read-only file system";
    c->setLaunchAtLogin(true);
    EXPECT_NE(c->logTail().find("] Launch at login: read-only file system\n"), std::string::npos);
    EXPECT_FALSE(c->launchAtLogin());
}

TEST_F(ConfigTest, LogLinesTailAndClear) {
    auto c = make();
    c->log("Microphone: opened");
    c->log("Soniox: connected");
    auto tail = c->logTail();
    ASSERT_EQ(tail.size(), 2u * 22u + std::string("Microphone: opened\n").size() + std::string("Soniox: connected\n").size());
    EXPECT_EQ(tail[0], '[');
    EXPECT_EQ(tail.substr(20, 2), "] ");
    EXPECT_NE(tail.find("] Microphone: opened\n["), std::string::npos);

    // A cut inside a multi-byte character is repaired, not passed on broken.
    c->clearLog();
    c->log("日本");
    EXPECT_EQ(c->logTail(4), "本\n");
    auto broken = c->logTail(3);  // starts inside "本"
    EXPECT_NE(broken.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_TRUE(broken.ends_with("\n"));
    EXPECT_EQ(broken.find('\x9C'), std::string::npos);
    c->clearLog();
    EXPECT_NE(c->logTail().find("] Log cleared\n"), std::string::npos);
    EXPECT_EQ(c->logTail().find("日本"), std::string::npos);
    ASSERT_TRUE(files::removeFile(c->logURL()));
    EXPECT_EQ(c->logTail(), "");
}

}  // namespace
}  // namespace murmurly
