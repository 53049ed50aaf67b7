// The rewrites by hand on the fake desktop in virtual time: STE of the focused field (rewritten
// and confirmed, refused for a password field, a field too long, a dictation running), the fall
// back to the last transcript, late answers dropped, the popup's busy mark, the popup's Polish,
// and Alt+S registered, taken or handed back as STE_HOTKEY says.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/RewriteCommands.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "base/Json.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/fake/FakeIndicators.h"
#include "platform/fake/FakeNetwork.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using Busy = platform::TranscriptPopupDisplay::Busy;

constexpr int kHost = 42;
constexpr const char* kSpoken = "so you need to set up the pump and then you should turn it on";
constexpr const char* kRewritten = "1. Install the pump.\n2. Turn on the pump.";

std::string chat(const std::string& content) {
    return json::compact(json::Json{{"choices", json::Json::array({{{"message", {{"content", content}}}}})}});
}

struct RecordingPresenter : DictationPresenter {
    using DictationPresenter::showHUD;
    void setPillState(platform::PillState state) override { pill.push_back(state); }
    void playSound(platform::Sound) override {}
    void setPolishing(bool) override {}
    void showHUD(const std::string& text, std::optional<double>) override { hud.push_back(text); }
    void hideHUD() override {}
    std::vector<platform::PillState> pill;
    std::vector<std::string> hud;
};

struct RecordingDelivery : TranscriptDelivery {
    void pasteText(const std::string&, std::function<bool()>, std::function<void()>) override {}
    void putOnClipboard(const std::string& text) override { copied.push_back(text); }
    void abandonPaste() override {}
    std::vector<std::string> copied;
};

struct FakeHotKeys : platform::GlobalHotKeys {
    struct Handle : platform::HotKeyRegistration {
        explicit Handle(FakeHotKeys& o) : owner(o) { ++owner.registered; }
        ~Handle() override { --owner.registered; }
        FakeHotKeys& owner;
    };
    std::unique_ptr<platform::HotKeyRegistration> registerHotKey(const platform::HotKey& key,
                                                                 std::function<void()> action) override {
        if (taken) return nullptr;
        lastKey = key;
        press = std::move(action);
        return std::make_unique<Handle>(*this);
    }
    bool taken = false;
    int registered = 0;
    platform::HotKey lastKey;
    std::function<void()> press;
};

struct Coverage : HostedCoverage {
    bool covers(const std::string&) const override { return false; }
    bool coversLanguage() const override { return language; }
    bool language = false;
};

struct Host : RewriteHost {
    AppState dictationState() const override { return state; }
    void setPopupBusy(Busy b) override { busy.push_back(b); }
    AppState state = AppState::idle;
    std::vector<Busy> busy;
};

// The commands on the fake desktop, with the stand-in network, clock and shortcut service.
struct RewriteRig {
    RewriteRig() {
        writeSettings("STE_MODEL=test/ste\nPOLISH_MODEL_STRONG=test/strong\n");
        Config::Options o;
        o.home = home.path();
        o.environment = [](const std::string& name) -> std::optional<std::string> {
            if (name == "OPENROUTER_API_KEY") return std::string("or-key");
            return std::nullopt;
        };
        o.mainQueue = &executor.main();
        o.loginItems = &loginItems;
        config = std::make_unique<Config>(std::move(o));
        workspace.frontmost = platform::RunningApplication{kHost, "Host", "host", false};
        poster.onPost = [this](const platform::KeyboardEvent& e) { ax.applyKey(e, clipboard.string().value_or("")); };
        commands = std::make_unique<RewriteCommands>(
            RewriteCommands::Services{*config, polish, last, delivery, presenter, popup,
                                      {executor, ax, workspace, poster, clipboard}, hotKeys,
                                      [this](const std::string& line) { log.push_back(line); }, &hosted},
            host);
    }
    void writeSettings(const std::string& text) {
        ASSERT_TRUE(files::createDirectories(home.path() / ".config/hushnote"));
        ASSERT_TRUE(files::writeFileAtomically(home.path() / ".config/hushnote/.env", text));
    }
    std::shared_ptr<platform::FakeElement> field(const std::string& text, platform::AXRange selection,
                                                 const std::string& role = platform::kAXTextAreaRole) {
        auto f = ax.makeTextField(kHost, role, text, selection);
        ax.focus(f);
        return f;
    }
    static std::string value(const std::shared_ptr<platform::FakeElement>& f) {
        return std::get<std::string>(f->attributes.at(platform::kAXValue));
    }
    // Answers the latest request with `content` and lets everything that follows run.
    void answer(const std::string& content) {
        ASSERT_GT(http.callCount(), 0u);
        http.respond(http.callCount() - 1, 200, chat(content));
        executor.advanceBy(seconds(3));
    }

    test::TempDir home;
    FakeExecutor executor;
    platform::FakeLoginItems loginItems;
    std::unique_ptr<Config> config;
    platform::FakeHttpClient http;
    PolishClient polish{{http, executor.main(), [] { return std::string("http://127.0.0.1:9"); }}};
    LastTranscript last;
    RecordingDelivery delivery;
    RecordingPresenter presenter;
    platform::FakePopup popup;
    platform::FakeAccessibility ax;
    platform::FakeWorkspace workspace;
    platform::FakeKeystrokePoster poster;
    platform::FakeClipboard clipboard;
    FakeHotKeys hotKeys;
    Coverage hosted;
    Host host;
    std::vector<std::string> log;
    std::unique_ptr<RewriteCommands> commands;
};

class RewriteCommandsTest : public ::testing::Test, public RewriteRig {};

TEST_F(RewriteCommandsTest, TheFocusedFieldIsRewrittenInPlaceWhileThePopupShowsItBusy) {
    auto f = field(kSpoken, {0, 61});
    commands->steRewrite();
    EXPECT_EQ(popup.busy, Busy::ste);
    EXPECT_THAT(presenter.hud, Contains("Rewriting the field in STE\xE2\x80\xA6"));
    EXPECT_THAT(log, Contains("STE requested for the whole field (61 chars) via test/ste"));
    auto body = json::parse(http.request(0).body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["messages"][1]["content"], kSpoken);
    answer(kRewritten);
    EXPECT_EQ(value(f), kRewritten);
    EXPECT_EQ(popup.busy, Busy::none);
    EXPECT_THAT(log, Contains("STE via test/ste (41 chars)"));
    EXPECT_THAT(log, Contains("STE: field rewritten in place, confirmed by readback"));
    EXPECT_EQ(presenter.hud.back(), "\xE2\x9C\x93 Rewritten in STE \xE2\x80\x94 Ctrl+Z undoes it");
}

TEST_F(RewriteCommandsTest, RefusalsLeaveTheFieldAndSendNothing) {
    struct Case {
        const char* what;
        std::function<void(RewriteRig&)> setUp;
        std::string hud;
    } cases[] = {
        {"a dictation running",
         [](auto& t) {
             t.field(kSpoken, {0, 0});
             t.host.state = AppState::recording;
         },
         "STE waits for this dictation to finish"},
        {"a password field",
         [](auto& t) { t.field("hunter2", {7, 0}, platform::kAXTextFieldRole)->attributes[platform::kAXSubrole] = std::string("AXSecureTextField"); },
         "Not rewriting \xE2\x80\x94 that's a password field"},
        {"too long", [](auto& t) { t.field(std::string(6001, 'a'), {0, 0}); },
         "That field is too long for STE (6001 characters) \xE2\x80\x94 select the part to rewrite"},
        {"a terminal and nothing dictated",
         [](auto& t) {
             t.field("$ ls", {4, 0});
             t.workspace.frontmost->appId = "xterm";
         },
         "Click into a text field to rewrite it in STE, or dictate first"},
    };
    for (const auto& c : cases) {
        RewriteRig t;
        c.setUp(t);
        t.commands->steRewrite();
        t.executor.advanceBy(seconds(3));
        EXPECT_EQ(t.http.callCount(), 0u) << c.what;
        EXPECT_THAT(t.presenter.hud, Contains(c.hud)) << c.what;
    }
}

TEST_F(RewriteCommandsTest, WithoutAFieldTheLastTranscriptIsRewrittenAndCopied) {
    last.text = kSpoken;
    commands->steRewrite();  // nothing is focused
    EXPECT_THAT(log, Contains(HasSubstr("STE: no field to rewrite (")));
    answer(kRewritten);
    EXPECT_THAT(delivery.copied, Contains(kRewritten));
    EXPECT_EQ(presenter.hud.back(), "\xE2\x9C\x93 STE \xE2\x80\x94 copied, Ctrl+V over what you dictated");

    // A transcript that went to a password field is never sent.
    last.context = DictationContext{"Host", "AXSecureTextField", std::nullopt};
    commands->steRewriteLastTranscript();
    EXPECT_EQ(http.callCount(), 1u);
    EXPECT_EQ(presenter.hud.back(), "Not rewriting \xE2\x80\x94 that was a password field");
}

TEST_F(RewriteCommandsTest, ALateAnswerOrARejectedOneChangesNothing) {
    last.text = kSpoken;
    commands->steRewriteLastTranscript();
    last.text = "a newer transcript";
    answer(kRewritten);
    EXPECT_TRUE(delivery.copied.empty());
    EXPECT_THAT(log, Contains("STE answer dropped \xE2\x80\x94 a newer transcript arrived first"));

    auto f = field(kSpoken, {0, 0});
    commands->steRewrite();
    answer("Paris, because of history.");
    EXPECT_EQ(value(f), kSpoken);
    EXPECT_EQ(presenter.hud.back(), "STE rewrite didn't work \xE2\x80\x94 your text is unchanged");
    EXPECT_THAT(log, Contains("STE rejected \xE2\x80\x94 not a rewrite of what you said (26 chars)"));
}

TEST_F(RewriteCommandsTest, ThePopupsPolishUsesTheStrongModelAndCopiesTheResult) {
    last.text = "um so we ship on Friday I guess";
    commands->polishLastTranscript();
    EXPECT_EQ(popup.busy, Busy::polish);
    auto body = json::parse(http.request(0).body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["model"], "test/strong");
    answer("So we ship on Friday");
    EXPECT_EQ(popup.busy, Busy::none);
    EXPECT_THAT(delivery.copied, Contains("So we ship on Friday"));
    EXPECT_EQ(presenter.hud.back(), "\xE2\x9C\x93 Polished \xE2\x80\x94 copied, Ctrl+V over what you dictated");
}

// When the account's hosted service does the language work, the popup's Polish goes there, as the
// pipeline's does, instead of to OpenRouter with the user's key.
TEST_F(RewriteCommandsTest, ThePopupsPolishGoesToTheHostedServiceWhenItDoesTheLanguageWork) {
    std::vector<Polish::HostedRequest> sent;
    PolishClient::HostedCompletion reply;
    polish.hosted = [&](Polish::HostedRequest request, PolishClient::HostedCompletion done) {
        sent.push_back(std::move(request));
        reply = std::move(done);
    };
    for (const bool language : {true, false}) {
        SCOPED_TRACE(language ? "hosted" : "own key");
        hosted.language = language;
        last.text = language ? "um so we ship on Friday I guess" : "uh and Monday too";
        commands->polishLastTranscript();
        if (language) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].text, "um so we ship on Friday I guess");
            EXPECT_EQ(sent[0].model, "test/strong");
            EXPECT_TRUE(sent[0].strong);
            EXPECT_EQ(http.callCount(), 0u);
            reply(std::string("So we ship on Friday"), std::nullopt);
            executor.advanceBy(seconds(1));
            EXPECT_THAT(delivery.copied, Contains("So we ship on Friday"));
        } else {
            EXPECT_EQ(sent.size(), 1u);
            ASSERT_EQ(http.callCount(), 1u);
            EXPECT_EQ(platform::findHeader(http.request(0).headers, "Authorization"), "Bearer or-key");
            answer("And Monday too");
            EXPECT_THAT(delivery.copied, Contains("And Monday too"));
        }
    }
}

TEST_F(RewriteCommandsTest, AltSFollowsTheSettingAndSaysWhenItIsTaken) {
    commands->syncSTEHotKey();
    EXPECT_EQ(hotKeys.registered, 1);
    EXPECT_EQ(hotKeys.lastKey.keyName, "s");
    EXPECT_EQ(hotKeys.lastKey.modifiers, platform::kOptionFlag);
    EXPECT_THAT(log, Contains("STE: Alt+S rewrites the focused field, or the last transcript"));
    commands->syncSTEHotKey();  // unchanged: nothing happens
    EXPECT_EQ(log.size(), 1u);

    auto f = field(kSpoken, {0, 61});
    hotKeys.press();
    answer(kRewritten);
    EXPECT_EQ(value(f), kRewritten);

    writeSettings("STE_HOTKEY=0\n");
    commands->syncSTEHotKey();
    EXPECT_EQ(hotKeys.registered, 0);
    EXPECT_THAT(log, Contains("STE: Alt+S handed back to other apps"));

    hotKeys.taken = true;
    writeSettings("STE_HOTKEY=1\n");
    commands->syncSTEHotKey();
    EXPECT_FALSE(commands->hotKeyRegistered());
    EXPECT_THAT(log, Contains("STE: Alt+S is taken by another app \xE2\x80\x94 use the STE button in the popup"));
}

}  // namespace
}  // namespace murmurly
