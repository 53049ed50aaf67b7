// Which model is in use and what starting a dictation with it needs: the offline default when
// nothing is configured, the cloud default as soon as any key exists, and the gates' view of the
// offline model and the user's own server.

#include <gtest/gtest.h>

#include <set>

#include "app/ModelChoice.h"
#include "base/FakeExecutor.h"
#include "platform/fake/FakeDesktop.h"
#include "settings/Config.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

class ModelChoiceTest : public ::testing::Test {
public:
    void SetUp() override {
        Config::Options o;
        o.home = home.path();
        o.environment = [this](const std::string& k) -> std::optional<std::string> {
            auto it = environment.find(k);
            if (it == environment.end()) return std::nullopt;
            return it->second;
        };
        o.mainQueue = &executor.main();
        o.loginItems = &loginItems;
        config = std::make_unique<Config>(std::move(o));
    }

    test::TempDir home;
    std::map<std::string, std::string> environment;
    FakeExecutor executor;
    platform::FakeLoginItems loginItems;
    std::unique_ptr<Config> config;
};

TEST_F(ModelChoiceTest, NothingConfiguredMeansOfflineAndAnyKeyOrChoiceMeansTheUsualRules) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::map<std::string, std::string> file;
        const char* model;
        bool offlineByDefault;
    };
    const Case cases[] = {
        {{}, {}, OFFLINE_MODEL, true},
        {{}, {{"MODEL", ""}}, OFFLINE_MODEL, true},  // an empty setting is no setting
        {{{"OPENROUTER_API_KEY", "k"}}, {}, DEFAULT_MODEL, false},
        {{{"GEMINI_API_KEY", "k"}}, {}, DEFAULT_MODEL, false},
        {{}, {{"SONIOX_API_KEY", "k"}}, DEFAULT_MODEL, false},
        {{}, {{"XFYUN_API_KEY", "k"}}, DEFAULT_MODEL, false},
        {{}, {{"MODEL", "openai/whisper-1"}}, "openai/whisper-1", false},
        {{{"HUSHNOTE_MODEL", "stt-rt-v5"}}, {}, "stt-rt-v5", false},
        {{{"OPENROUTER_API_KEY", ""}}, {}, OFFLINE_MODEL, true},  // an empty variable is no key
        // The user's own server's key is no cloud key.
        {{}, {{"TRANSCRIPTION_SERVER_KEY", "k"}}, OFFLINE_MODEL, true},
    };
    for (const auto& c : cases) {
        environment = c.environment;
        config->write(Config::Env(c.file.begin(), c.file.end()));
        EXPECT_EQ(config->model(), c.model) << c.model;
        EXPECT_EQ(config->offlineByDefault(), c.offlineByDefault) << c.model;
    }
}

TEST_F(ModelChoiceTest, TheGatesViewOfEachKindOfModel) {
    config->set("OPENROUTER_API_KEY", "or");
    config->set("TRANSCRIPTION_SERVER_KEY", "mine");
    struct Case {
        const char* model;
        const char* provider;
        bool needsKey;
        bool onDevice;
        bool streaming;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"local/pocketsphinx-en-us", "Offline", false, true, true, std::nullopt},
        {"server/whisper-1", "Self-hosted", false, false, false, "mine"},
        {"openai/whisper-1", "OpenRouter", true, false, false, "or"},
        {"stt-rt-v5", "Soniox", true, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        config->set("MODEL", std::string(c.model));
        const ModelChoice m = ModelChoice::current(*config);
        EXPECT_EQ(m.modelId, c.model);
        EXPECT_EQ(m.providerName, c.provider) << c.model;
        EXPECT_EQ(m.needsKey, c.needsKey) << c.model;
        EXPECT_EQ(m.onDevice, c.onDevice) << c.model;
        EXPECT_EQ(m.streaming, c.streaming) << c.model;
        EXPECT_EQ(m.key, c.key) << c.model;
    }
}

// What the hosted service runs for the account in a case.
class Coverage : public HostedCoverage {
public:
    std::set<std::string> models;
    bool language = false;
    bool covers(const std::string& model) const override { return models.count(model) > 0; }
    bool coversLanguage() const override { return language; }
};

TEST_F(ModelChoiceTest, AModelTheHostedServiceCoversTakesItsMarkerKeyAndPassesTheNoKeyGate) {
    Coverage coverage;
    coverage.models = {"stt-rt-v5", "openai/gpt-transcribe"};
    struct Case {
        const char* model;
        std::optional<std::string> ownKey;  // the provider's own key, set under its variable
        const char* keyVariable;
        bool signedIn;  // the service's description lists the covered models
        std::optional<std::string> key;
        bool hosted;
    };
    const Case cases[] = {
        // Covered: no own key needed, and an own key does not take the work away from the service.
        {"stt-rt-v5", std::nullopt, "SONIOX_API_KEY", true, "ejwcvcyo-njn", true},
        {"stt-rt-v5", "sx", "SONIOX_API_KEY", true, "ejwcvcyo-njn", true},
        {"openai/gpt-transcribe", std::nullopt, "OPENROUTER_API_KEY", true, "ejwcvcyo-njn", true},
        // Not covered, or signed out: the provider's own key, or none (the gate stops it).
        {"openai/whisper-1", std::nullopt, "OPENROUTER_API_KEY", true, std::nullopt, false},
        {"stt-rt-v5", std::nullopt, "SONIOX_API_KEY", false, std::nullopt, false},
        {"stt-rt-v5", "sx", "SONIOX_API_KEY", false, "sx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.signedIn ? " signed in" : " signed out"));
        config->write({{"MODEL", c.model}});
        if (c.ownKey) config->set(c.keyVariable, *c.ownKey);
        const Coverage signedOut;
        const ModelChoice m = ModelChoice::current(*config, c.signedIn ? &coverage : &signedOut);
        EXPECT_EQ(m.key, c.key);
        EXPECT_EQ(m.hosted, c.hosted);
        EXPECT_TRUE(m.needsKey);
        // The dictation gate: a key is needed and must be there.
        EXPECT_EQ(m.key.has_value() && !m.key->empty(), c.key.has_value());
    }
    // Without the hosted service at all, the choice is the user's own.
    config->write({{"MODEL", "stt-rt-v5"}});
    EXPECT_FALSE(ModelChoice::current(*config).key.has_value());
}

}  // namespace
}  // namespace murmurly
