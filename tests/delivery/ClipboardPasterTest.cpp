#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DeliveryTestDesktop.h"
#include "base/FakeExecutor.h"
#include "base/Files.h"
#include "delivery/ClipboardPaster.h"
#include "test_support/TempDir.h"

namespace murmurly {
namespace {

using platform::PillState;
using ::testing::ElementsAre;
using test::kHostPid;

struct RecordedFeedback : DeliveryFeedback {
    void setPillState(PillState state) override { pill.push_back(state); }
    void showHUD(const std::string& text, double seconds) override { hud.emplace_back(text, seconds); }
    void playSound(platform::Sound sound) override { sounds.push_back(sound); }
    std::vector<PillState> pill;
    std::vector<std::pair<std::string, double>> hud;
    std::vector<platform::Sound> sounds;
};

const platform::ClipboardItem kUserItem{{{"text/plain", "user text"}, {"application/x-custom", std::string("\0\xFF", 2)}}};

class ClipboardPasterTest : public ::testing::Test, public test::DeliveryTestDesktop {
protected:
    ClipboardPasterTest() {
        Config::Options o;
        o.home = home.path();
        o.environment = [](const std::string&) { return std::nullopt; };
        o.mainQueue = &executor.main();
        o.loginItems = &loginItems;
        config = std::make_unique<Config>(std::move(o));
        paster = std::make_unique<ClipboardPaster>(ClipboardPaster::Services{
            executor, *config, ax, workspace, poster, monitor, clipboard, feedback,
            [this](const std::string& line) { log.push_back(line); },
            [this](const std::string& pasted) { learned.push_back(pasted); }});
        clipboard.contents = {kUserItem};
        executor.runUntilIdle();
    }

    test::TempDir home;
    platform::FakeLoginItems loginItems;
    std::unique_ptr<Config> config;
    RecordedFeedback feedback;
    std::vector<std::string> log;
    std::vector<std::string> learned;
    std::unique_ptr<ClipboardPaster> paster;
};

TEST_F(ClipboardPasterTest, AConfirmedPasteRestoresTheUsersClipboard) {
    auto f = field("Dear ", {5, 0});
    int confirmed = 0;
    paster->pasteText("\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80", {}, [&] { ++confirmed; });
    EXPECT_EQ(clipboard.string(), "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80");
    executor.advanceBy(seconds(0.11));
    EXPECT_TRUE(poster.posted.empty());
    executor.advanceBy(seconds(0.01));
    EXPECT_EQ(poster.typedText(), "\xE2\x8C\x98V");
    executor.advanceBy(seconds(0.1));
    EXPECT_EQ(value(f), "Dear \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80");
    EXPECT_THAT(log, ElementsAre("Input: paste dispatched; awaiting host confirmation",
                                 "Input: paste confirmed by text and caret readback"));
    EXPECT_THAT(feedback.pill, ElementsAre(PillState::success));
    EXPECT_TRUE(feedback.hud.empty());
    EXPECT_EQ(clipboard.contents, std::vector<platform::ClipboardItem>{kUserItem});
    EXPECT_EQ(confirmed, 1);
    EXPECT_THAT(learned, ElementsAre("\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80"));
    EXPECT_FALSE(executor.nextDelay());
    EXPECT_EQ(monitor.installed(), 0u);  // the editor is gone with the paste
}

TEST_F(ClipboardPasterTest, ASlowHostIsPolledUntilItConfirms) {
    ASSERT_TRUE(files::writeFileAtomically(config->envURL(), "AUTOLEARN=0\n"));
    auto f = field("", {0, 0});
    hostEdits = false;
    paster->pasteText("hi");
    executor.advanceBy(seconds(0.12 + 0.1 * 5));
    EXPECT_EQ(log.size(), 1u);
    f->attributes[platform::kAXValue] = std::string("hi");
    f->attributes[platform::kAXSelectedTextRange] = platform::AXRange{2, 0};
    executor.advanceBy(seconds(0.1));
    EXPECT_EQ(log.back(), "Input: paste confirmed by text and caret readback");
    EXPECT_TRUE(learned.empty());
}

TEST_F(ClipboardPasterTest, EveryFailureLeavesTheTranscriptOnTheClipboard) {
    struct Case {
        const char* name;
        std::function<void(ClipboardPasterTest&)> beforeDispatch;  // runs 0.05 s after staging
        std::function<void(ClipboardPasterTest&)> atStaging;
        std::vector<std::string> log;
        std::optional<std::pair<std::string, double>> hud;
        std::function<bool()> targetCheck = {};
        double runFor = 0.5;
    };
    const std::string cancelledTarget = "Paste cancelled before dispatch: target or clipboard changed";
    const std::pair<std::string, double> savedHud{"Transcript saved \xE2\x80\x94 click the pill to copy", 2.0};
    const std::string changed = "Input: paste cancelled before dispatch: permission, text or caret changed";
    const std::pair<std::string, double> changedHud{"Transcript saved \xE2\x80\x94 input changed before paste", 2.0};
    const std::string dispatched = "Input: paste dispatched; awaiting host confirmation";
    const std::pair<std::string, double> unverifiedHud{
        "Paste sent \xE2\x80\x94 check the field; transcript saved in the pill", 3.0};
    const Case cases[] = {
        {"another app came to the front", [](auto& t) { t.workspace.frontmost->pid = 7; }, {}, {cancelledTarget}, savedHud},
        {"no app in front", {}, [](auto& t) { t.workspace.frontmost.reset(); }, {cancelledTarget}, savedHud},
        {"focused field changed", [](auto& t) { t.field("other", {0, 0}); }, {},
         {"Paste cancelled before dispatch: focused field changed"},
         std::pair<std::string, double>{"\xF0\x9F\x93\x8B Copied \xE2\x80\x94 input focus changed", 2.0}},
        {"focus gone", [](auto& t) { t.ax.focus(nullptr); t.ax.appElement(kHostPid)->attributes.clear(); }, {},
         {"Paste cancelled before dispatch: focused field changed"},
         std::pair<std::string, double>{"\xF0\x9F\x93\x8B Copied \xE2\x80\x94 input focus changed", 2.0}},
        {"field edited", [](auto& t) { t.ax.applyKey({0, true, 0, "x", 0}, ""); }, {}, {changed}, changedHud},
        {"trust lost", [](auto& t) { t.ax.trusted = false; }, {}, {changed}, changedHud},
        {"caller's check failed", {}, {}, {changed}, changedHud, [] { return false; }},
        {"no paste events", [](auto& t) { t.poster.available = false; }, {},
         {"Paste event unavailable; transcript retained on clipboard"}, std::nullopt},
        {"no readback", {}, [](auto& t) { t.field("", {0, 0})->attributes.erase(platform::kAXValue); },
         {dispatched, "Input: paste unverified: field does not expose readback; no automatic retry"}, unverifiedHud},
        {"host never pastes", [](auto& t) { t.hostEdits = false; }, {},
         {dispatched, "Input: paste unverified: host did not confirm paste; no automatic retry"}, unverifiedHud, {}, 3.5},
        {"user clicks away", {}, {}, {dispatched, "Input: paste unverified: target or user input changed; no automatic retry"},
         unverifiedHud},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardPasterTest& self = *this;
        ax.trusted = true;
        poster.available = true;
        hostEdits = true;
        workspace.frontmost = platform::RunningApplication{kHostPid, "Host", "host", false};
        log.clear();
        feedback = {};
        clipboard.contents = {kUserItem};
        auto f = field("abc", {3, 0});
        if (c.atStaging) c.atStaging(self);
        paster->pasteText("text", c.targetCheck);
        executor.advanceBy(seconds(0.05));
        if (c.beforeDispatch) c.beforeDispatch(self);
        if (std::string(c.name) == "user clicks away") {
            executor.advanceBy(seconds(0.08));
            hostEdits = false;
            monitor.emit({platform::InputEventType::leftMouseDown, 0, 0, {}, 0});
        }
        executor.advanceBy(seconds(c.runFor));
        EXPECT_EQ(log, c.log);
        EXPECT_THAT(feedback.pill, ElementsAre(PillState::attention));
        if (c.hud) {
            EXPECT_THAT(feedback.hud, ElementsAre(*c.hud));
        } else {
            EXPECT_TRUE(feedback.hud.empty());
        }
        EXPECT_EQ(clipboard.string(), "text");
        EXPECT_FALSE(executor.nextDelay());
    }
}

TEST_F(ClipboardPasterTest, WithoutPermissionTheUserIsAskedAndNothingIsPosted) {
    field("", {0, 0});
    ax.trusted = false;
    paster->pasteText("text");
    executor.advanceBy(seconds(1));
    EXPECT_THAT(log, ElementsAre("Paste skipped: paste permission not granted. Transcript left on clipboard."));
    EXPECT_THAT(feedback.hud,
                ElementsAre(std::pair<std::string, double>{
                    "\xE2\x9A\xA0\xEF\xB8\x8F Copied \xE2\x80\x94 allow Murmurly under Accessibility to auto-paste "
                    "(click the pill for the text)",
                    3.0}));
    EXPECT_THAT(feedback.sounds, ElementsAre(platform::Sound::Basso));
    EXPECT_EQ(ax.prompts, 1);
    EXPECT_TRUE(poster.posted.empty());
    EXPECT_EQ(clipboard.string(), "text");
}

TEST_F(ClipboardPasterTest, AUserCopyDuringVerificationIsLeftInPlace) {
    field("", {0, 0});
    paster->pasteText("text");
    executor.advanceBy(seconds(0.15));
    clipboard.userCopies("copied by the user");
    executor.advanceBy(seconds(0.1));
    EXPECT_EQ(log.back(), "Input: paste confirmed by text and caret readback");
    EXPECT_EQ(clipboard.string(), "copied by the user");
}

TEST_F(ClipboardPasterTest, AnEmptyClipboardBeforeThePasteIsNotWrittenBack) {
    clipboard.contents.clear();
    field("", {0, 0});
    paster->pasteText("text");
    executor.advanceBy(seconds(0.3));
    EXPECT_EQ(log.back(), "Input: paste confirmed by text and caret readback");
    EXPECT_EQ(clipboard.string(), "text");
}

TEST_F(ClipboardPasterTest, ANewerPasteOrCopyEndsTheOlderSilently) {
    auto f = field("", {0, 0});
    hostEdits = false;
    paster->pasteText("first");
    executor.advanceBy(seconds(0.3));  // dispatched, being verified
    hostEdits = true;
    paster->pasteText("second");
    executor.advanceBy(seconds(4));
    EXPECT_THAT(log, ElementsAre("Input: paste dispatched; awaiting host confirmation",
                                 "Input: paste dispatched; awaiting host confirmation",
                                 "Input: paste confirmed by text and caret readback"));
    EXPECT_EQ(value(f), "second");
    // What comes back is the user's clipboard, not the first transcript.
    EXPECT_EQ(clipboard.contents, std::vector<platform::ClipboardItem>{kUserItem});

    const std::string before = paster->pasteAttemptID();
    paster->pasteText("third");
    paster->putOnClipboard("copied");
    EXPECT_NE(paster->pasteAttemptID(), before);
    executor.advanceBy(seconds(4));
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(clipboard.string(), "copied");
}

// A new dictation starting right after a transcript arrived (found by the soak: 3 pastes in 500
// were lost this way) must not take that transcript's paste with it.
TEST_F(ClipboardPasterTest, ANewDictationEndsAVerificationButNotAPasteStillToGo) {
    auto f = field("", {0, 0});
    paster->pasteText("first");
    paster->abandonPaste();  // before the paste keys went out
    executor.advanceBy(seconds(1));
    EXPECT_EQ(value(f), "first");
    EXPECT_THAT(log, ElementsAre("Input: paste dispatched; awaiting host confirmation",
                                 "Input: paste confirmed by text and caret readback"));
    EXPECT_EQ(clipboard.contents, std::vector<platform::ClipboardItem>{kUserItem});

    hostEdits = false;
    paster->pasteText("second");
    executor.advanceBy(seconds(0.3));  // dispatched, being verified
    paster->abandonPaste();
    executor.advanceBy(seconds(4));
    EXPECT_EQ(log.size(), 3u);  // ended silently
    EXPECT_EQ(clipboard.string(), "second");
    EXPECT_FALSE(executor.nextDelay());
}

TEST_F(ClipboardPasterTest, FocusIsTypeableByRole) {
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"AXTextField", true}, {"AXWebArea", true}, {"AXButton", false}, {"AXDockItem", false},
        {"AXStaticText", std::nullopt}};
    for (const auto& [role, expected] : cases) {
        ax.focus(ax.makeElement(kHostPid, role));
        EXPECT_EQ(paster->focusIsTypeable(), expected) << role;
    }
    ax.focus(ax.makeElement(kHostPid, "AXButton"));
    paster->pasteText("x");
    EXPECT_EQ(log.front(),
              "Focus doesn't look like a text field \xE2\x80\x94 pasting anyway, transcript stays on the clipboard");
    workspace.frontmost.reset();
    EXPECT_EQ(paster->focusIsTypeable(), std::nullopt);
}

}  // namespace
}  // namespace murmurly
