// The settings window on the headless desktop (scripts/test-desktop.sh), in this process with the
// real stores on a temporary settings folder: changes made through the widgets (QTest input) are
// read back from the files, edits from outside show without reopening, the key checks run against
// local stand-ins of the services, and damaged files are shown, not written over. Each pane is
// saved as a screenshot in the build folder for a reviewer to look at.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/Files.h"
#include "base/NotificationCenter.h"
#include "platform/fake/FakeDesktop.h"
#include "platform/linux/FileDefaults.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/QtHttpClient.h"
#include "platform/linux/QtWebSocketClient.h"
#include "settings/Config.h"
#include "settings/HistoryStore.h"
#include "speech/FileTranscription.h"
#include "speech/LocalServers.h"
#include "test_support/TempDir.h"
#include "text/ReplacementStore.h"
#include "text/SkippedStore.h"
#include "text/VocabularyStore.h"
#include "ui/settings/AboutPane.h"
#include "ui/settings/AccountPane.h"
#include "ui/settings/ActivityPane.h"
#include "ui/settings/DictionaryPane.h"
#include "ui/settings/EditableTable.h"
#include "ui/settings/GeneralPane.h"
#include "ui/settings/HotkeyButton.h"
#include "ui/settings/RulesPane.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/SuggestionsSheet.h"
#include "ui/settings/TranscriptionKeyCheck.h"
#include "ui/settings/WordsPane.h"

namespace murmurly {
namespace {

QApplication& qtApp() {
    static const bool environment = [] {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" MURMURLY_TEST_DESKTOP_DIR "/bus", 1);
        ::setenv("XDG_RUNTIME_DIR", MURMURLY_TEST_DESKTOP_DIR "/runtime", 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }();
    (void)environment;
    static int argc = 1;
    static char name[] = "settings_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void pumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Answers the next modal question with the button of that role.
void answerNextQuestion(QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [button] {
        pumpUntil([] { return QApplication::activeModalWidget() != nullptr; });
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(button)->click();
    });
}

// Suggestions from a list the test holds, answered on the next turn of the loop.
class CannedSuggestions : public ui::WordSuggestions {
public:
    std::vector<std::string> words;
    void suggest(const std::string&, const std::vector<std::string>&, Done done) override {
        QTimer::singleShot(0, [this, done] { done(words); });
    }
    std::string sourceName() const override { return "Gemini"; }
};

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        Executor::setShared(&executor);
        Config::Options options;
        options.home = home.path();
        const std::string dir = (home.path() / "settings").string();
        options.environment = [dir](const std::string& name) -> std::optional<std::string> {
            if (name == "HUSHNOTE_HOME") return dir;
            return std::nullopt;  // no key of the machine's own environment leaks in
        };
        options.mainQueue = &executor.main();
        options.notifications = &notifications;
        options.loginItems = nullptr;
        config = std::make_unique<Config>(std::move(options));
        ReplacementStore::Options rulesOptions;
        rulesOptions.file = config->rulesURL();
        rulesOptions.notifications = &notifications;
        rulesOptions.keepLearned = [](const std::string&, const std::string&) { return true; };
        rules = std::make_unique<ReplacementStore>(std::move(rulesOptions));
        words = std::make_unique<VocabularyStore>(VocabularyStore::Options{config->dir() / "vocabulary.json", &notifications, {}, {}});
        HistoryStore::Options historyOptions;
        historyOptions.file = config->historyURL();
        historyOptions.notifications = &notifications;
        historyOptions.mainQueue = &executor.main();
        history = std::make_unique<HistoryStore>(std::move(historyOptions));
        defaults = std::make_unique<platform::FileDefaults>(config->dir() / "defaults.json");
        transcription = std::make_unique<speech::FileTranscription>(
            speech::FileTranscription::Dependencies{*config, executor, http, sockets, {}, {}, {}, {}, {}, {}});
        keyCheck = std::make_unique<ui::TranscriptionKeyCheck>(*transcription, *config);
    }

    ui::SettingsWindow& window() {
        if (!window_) {
            ui::SettingsServices services{*config, *rules, *words, skipped, *history, notifications, workspace,
                                          *defaults, [this](const std::string& line) { logged.push_back(line); }};
            services.keyCheck = keyCheck.get();
            services.suggestions = &suggestions;
            window_ = std::make_unique<ui::SettingsWindow>(services);
        }
        return *window_;
    }
    template <class Pane>
    Pane& open(const std::string& name) {
        window().showPane(name);
        EXPECT_EQ(window().currentPane(), name);
        auto* pane = dynamic_cast<Pane*>(window().pane(name));
        EXPECT_NE(pane, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window()));
        return *pane;
    }
    std::string settingsFile() const { return files::readFile(config->envURL()).value(); }
    Config::Env settings() const { return Config::parse(settingsFile()); }
    std::string rulesFile() const { return files::readFile(config->rulesURL()).value(); }
    void writeSettings(const std::string& content) {
        ASSERT_TRUE(files::writeFileAtomically(config->envURL(), content, files::kPrivateFile).ok());
    }
    // Flips a switch from the keyboard.
    static void toggle(QAbstractButton* box) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }
    static void typeInto(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Edits a table cell as the user does: F2, type, Return.
    static void editCell(QTableWidget* table, int row, int column, const QString& text) {
        table->setFocus();
        table->setCurrentCell(row, column);
        QTest::keyClick(table, Qt::Key_F2);
        QLineEdit* editor = nullptr;
        for (auto* e : table->viewport()->findChildren<QLineEdit*>()) {
            if (e->isVisible()) editor = e;
        }
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    void TearDown() override {
        window_.reset();
        history->waitForSaves();
        Executor::setShared(nullptr);
    }

    // The application comes before every Qt object of the fixture.
    bool applicationExists_ = (qtApp(), true);
    test::TempDir home;
    platform::QtExecutor executor;
    NotificationCenter notifications{executor.main()};
    std::unique_ptr<Config> config;
    std::unique_ptr<ReplacementStore> rules;
    std::unique_ptr<VocabularyStore> words;
    std::unique_ptr<HistoryStore> history;
    SkippedStore skipped{SkippedStore::Options{&notifications, {}}};
    std::unique_ptr<platform::FileDefaults> defaults;
    platform::FakeWorkspace workspace;
    platform::QtHttpClient http;
    platform::QtWebSocketClient sockets;
    std::unique_ptr<speech::FileTranscription> transcription;
    std::unique_ptr<ui::TranscriptionKeyCheck> keyCheck;
    CannedSuggestions suggestions;
    std::vector<std::string> logged;
    std::unique_ptr<ui::SettingsWindow> window_;
};

TEST_F(SettingsWindowTest, GeneralPaneWritesThroughTheStoreAndFollowsOutsideEdits) {
    writeSettings("# a comment the window drops\nZZ_UNKNOWN=kept\nSOUNDS=1\nCLEANUP=1\n");
    auto& general = open<ui::GeneralPane>("general");

    // A switch: the file is rewritten sorted, without comments, keeping unknown keys, owner-only.
    QCheckBox* sounds = general.flagBox("SOUNDS");
    ASSERT_TRUE(sounds->isChecked());
    toggle(sounds);
    EXPECT_EQ(settingsFile(), "CLEANUP=1\nSOUNDS=0\nZZ_UNKNOWN=kept\n");
    EXPECT_EQ(files::permissions(config->envURL()) & 0777, 0600u);

    // A key typed into its field.
    typeInto(general.keyField("OPENROUTER_API_KEY"), QStringLiteral("sk-or-typed"));
    EXPECT_EQ(settings()["OPENROUTER_API_KEY"], "sk-or-typed");

    // The dictation key, pressed: a key that types text is refused, Pause is taken.
    ui::HotkeyButton* hotkey = general.hotkeyButton();
    QTest::mouseClick(hotkey, Qt::LeftButton);
    ASSERT_TRUE(hotkey->capturing());
    QTest::keyClick(hotkey, Qt::Key_A);
    EXPECT_FALSE(hotkey->capturing());
    EXPECT_EQ(settings().count("HOTKEY"), 0u);
    QTest::mouseClick(hotkey, Qt::LeftButton);
    QTest::keyClick(hotkey, Qt::Key_Pause);
    EXPECT_EQ(settings()["HOTKEY"], "Pause");
    EXPECT_EQ(hotkey->text(), QStringLiteral("Pause"));

    // The model picker, from the keyboard: Home picks the catalog's first model.
    QComboBox* picker = general.modelPicker();
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Home);
    EXPECT_EQ(settings()["MODEL"], "stt-rt-v5");

    // An edit from outside shows without reopening.
    writeSettings("HOTKEY=Scroll_Lock\nMODEL=openai/whisper-1\nSOUNDS=1\n");
    EXPECT_TRUE(pumpUntil([&] { return sounds->isChecked(); }));
    EXPECT_TRUE(pumpUntil([&] { return hotkey->keyName() == "Scroll_Lock"; }));
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("openai/whisper-1"));
    EXPECT_EQ(general.keyField("OPENROUTER_API_KEY")->text(), QString());
    EXPECT_TRUE(general.problem().isEmpty());
}

TEST_F(SettingsWindowTest, CheckRunsTheKeyCheckAgainstTheService) {
    test::LocalHttpServer soniox;
    soniox.handler = [](const test::HttpExchange& x) -> test::HttpAnswer {
        if (x.target != "/v1/models") return {404, "{}"};
        auto auth = x.headers.find("authorization");
        if (auth == x.headers.end() || auth->second != "Bearer good-key") return {401, "{\"error\":\"bad key\"}"};
        return {200, R"({"models":[{"id":"stt-rt-v5"},{"id":"stt-async-v3"}]})"};
    };
    test::LocalHttpServer openRouter;
    openRouter.handler = [](const test::HttpExchange& x) -> test::HttpAnswer {
        if (x.target != "/api/v1/key") return {404, "{}"};
        auto auth = x.headers.find("authorization");
        if (auth == x.headers.end() || auth->second != "Bearer good-key") return {401, "{\"error\":{\"code\":401}}"};
        return {200, R"({"data":{"label":"sk-or-v1-goo...key"}})"};
    };
    test::LocalHttpServer gemini;
    gemini.handler = [](const test::HttpExchange& x) -> test::HttpAnswer {
        if (x.target != "/v1beta/models/gemini-3.5-transcribe") return {404, "{}"};
        auto key = x.headers.find("x-goog-api-key");
        if (key == x.headers.end() || key->second != "good-key")
            return {400, R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key."}})"};
        return {200, R"({"name":"models/gemini-3.5-transcribe","displayName":"Gemini 3.5 Transcribe"})"};
    };
    writeSettings("GEMINI_BASE_URL=" + gemini.base() + "\nMODEL=stt-rt-v5\nOPENROUTER_BASE_URL=" + openRouter.base() +
                  "\nSONIOX_BASE_URL=" + soniox.base() + "\n");
    auto& general = open<ui::GeneralPane>("general");

    struct Case {
        speech::Provider provider;
        const char* key;
        const char* typed;
        const char* verdict;
    };
    const Case cases[] = {
        {speech::Provider::soniox, "SONIOX_API_KEY", "good-key", "\xE2\x9C\x93 Valid \xE2\x80\x94 stt-rt-v5 is available."},
        {speech::Provider::soniox, "SONIOX_API_KEY", "bad-key",
         "Soniox rejected the check (HTTP 401) \xE2\x80\x94 check your key."},
        {speech::Provider::openRouter, "OPENROUTER_API_KEY", "good-key",
         "\xE2\x9C\x93 Valid \xE2\x80\x94 OpenRouter accepts this key."},
        {speech::Provider::openRouter, "OPENROUTER_API_KEY", "bad-key",
         "OpenRouter rejected the key (HTTP 401) \xE2\x80\x94 check your key."},
        // Gemini is asked about its catalog model while another service's model is in use.
        {speech::Provider::gemini, "GEMINI_API_KEY", "good-key",
         "\xE2\x9C\x93 Valid \xE2\x80\x94 Gemini 3.5 Transcribe answers to this key."},
        {speech::Provider::gemini, "GEMINI_API_KEY", "bad-key",
         "\xE2\x9C\x95 API key not valid. Please pass a valid API key."},
        {speech::Provider::soniox, "SONIOX_API_KEY", "", "Add a key first."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.typed);
        QLineEdit* field = general.keyField(c.key);
        // Typed but not confirmed: the check saves the field before it asks.
        field->setFocus();
        field->selectAll();
        if (*c.typed) QTest::keyClicks(field, QString::fromUtf8(c.typed));
        else QTest::keyClick(field, Qt::Key_Delete);
        QTest::mouseClick(general.checkButton(c.provider), Qt::LeftButton);
        EXPECT_EQ(settings().count(c.key) ? settings()[c.key] : std::string(), c.typed);
        QLabel* result = general.checkResult(c.provider);
        EXPECT_TRUE(pumpUntil([&] { return result->text() == QString::fromUtf8(c.verdict); }))
            << result->text().toStdString();
    }
    EXPECT_EQ(soniox.seen.size(), 2u);
    EXPECT_EQ(openRouter.seen.size(), 2u);
    EXPECT_EQ(gemini.seen.size(), 2u);
}

TEST_F(SettingsWindowTest, RulesAreAddedEditedRemovedAndRestored) {
    auto& pane = open<ui::RulesPane>("rules");
    typeInto(pane.fromField(), QStringLiteral("get hub"));
    pane.toField()->setFocus();
    QTest::keyClicks(pane.toField(), QStringLiteral("GitHub"));
    QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    auto decoded = [&] { return ReplacementStore::decode(rulesFile(), std::chrono::system_clock::now()).value(); };
    ASSERT_EQ(decoded().size(), 1u);
    EXPECT_EQ(decoded()[0].from, "get hub");
    EXPECT_EQ(decoded()[0].to, "GitHub");
    ASSERT_EQ(pane.table()->rowCount(), 1);
    const std::string id = decoded()[0].id;

    // Inline edit of the "With" cell, then the case switch from the keyboard.
    editCell(pane.table(), 0, ui::RulesPane::toColumn, QStringLiteral("GitHub Inc"));
    EXPECT_TRUE(pumpUntil([&] { return decoded()[0].to == "GitHub Inc"; }));
    pane.table()->setCurrentCell(0, ui::RulesPane::caseColumn);
    QTest::keyClick(pane.table()->viewport(), Qt::Key_Space);
    pane.table()->item(0, ui::RulesPane::caseColumn)->setCheckState(Qt::Checked);
    EXPECT_TRUE(pumpUntil([&] { return decoded()[0].caseSensitive; }));

    // Remove and undo: the same rule (same id) comes back.
    pumpUntil([&] { return pane.table()->rowCount() == 1 && pane.table()->item(0, 0); });
    pane.table()->selectRow(0);
    QTest::mouseClick(pane.removeButton(), Qt::LeftButton);
    EXPECT_TRUE(decoded().empty());
    EXPECT_EQ(pane.table()->rowCount(), 0);
    QTest::mouseClick(pane.undoButton(), Qt::LeftButton);
    ASSERT_EQ(decoded().size(), 1u);
    EXPECT_EQ(decoded()[0].id, id);
    EXPECT_EQ(pane.table()->rowCount(), 1);
    EXPECT_TRUE(std::find(logged.begin(), logged.end(), "Replacement added: get hub -> GitHub") != logged.end());

    // A correction the learner skipped becomes a rule by hand and leaves the list.
    skipped.record("kuber netes", "Kubernetes", "not a single word on both sides");
    EXPECT_TRUE(pumpUntil([&] { return pane.skippedTable()->rowCount() == 1; }));
    pane.skippedTable()->selectRow(0);
    QTest::mouseClick(pane.addSkippedButton(), Qt::LeftButton);
    EXPECT_TRUE(skipped.entries().empty());
    ASSERT_EQ(decoded().size(), 2u);
    EXPECT_EQ(decoded()[0].to, "Kubernetes");

    // A rule added from the command line shows up.
    ReplacementStore other({config->rulesURL(), nullptr, {}, {}, [](const std::string&, const std::string&) { return true; }, {}});
    other.upsert("teh", "the", false, false);
    EXPECT_TRUE(pumpUntil([&] { return pane.table()->rowCount() == 3; }));
}

TEST_F(SettingsWindowTest, DictionaryWordsAreAddedEditedRemovedRestoredAndSuggested) {
    auto& pane = open<ui::DictionaryPane>("dictionary");
    EXPECT_EQ(pane.table()->rowCount(), 0);  // an empty vocabulary is simply empty
    typeInto(pane.newWordField(), QStringLiteral("Kubernetes"));
    typeInto(pane.newWordField(), QStringLiteral("kubernetes"));
    EXPECT_EQ(pane.status()->text(), QStringLiteral("This word is already in your dictionary."));
    auto stored = [&] { return VocabularyStore::decode(files::readFile(words->url()).value()).value(); };
    ASSERT_EQ(stored().size(), 1u);

    editCell(pane.table(), 0, 0, QStringLiteral("Kubernetes Engine"));
    EXPECT_TRUE(pumpUntil([&] { return stored()[0].text == "Kubernetes Engine"; }));
    pumpUntil([&] { return pane.table()->rowCount() == 1 && pane.table()->item(0, 0)->text() == "Kubernetes Engine"; });

    pane.table()->selectRow(0);
    pane.table()->setFocus();
    QTest::keyClick(pane.table(), Qt::Key_Delete);
    EXPECT_TRUE(stored().empty());
    QTest::mouseClick(pane.undoButton(), Qt::LeftButton);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].text, "Kubernetes Engine");

    // Suggestions: the key comes first; then the sheet, with one word unticked.
    typeInto(pane.workField(), QStringLiteral("iOS developer"));
    EXPECT_EQ(pane.status()->text(), QStringLiteral("Suggestions use your OpenRouter key \xE2\x80\x94 add one in General"));
    config->set("OPENROUTER_API_KEY", "sk-or");
    suggestions.words = {"SwiftUI", "Xcode", "TestFlight"};
    QTest::mouseClick(pane.suggestButton(), Qt::LeftButton);
    EXPECT_EQ(settings()["WORK"], "iOS developer");
    ASSERT_TRUE(pumpUntil([&] { return pane.sheet() != nullptr; }));
    ui::SuggestionsSheet* sheet = pane.sheet();
    EXPECT_EQ(sheet->addButton()->text(), QStringLiteral("Add 3 words"));
    EXPECT_EQ(sheet->toggleButton()->text(), QStringLiteral("Select none"));
    QTest::mouseClick(sheet->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->addButton()->text(), QStringLiteral("Add words"));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    EXPECT_EQ(sheet->toggleButton()->text(), QStringLiteral("Select all"));
    sheet->list()->item(0)->setCheckState(Qt::Checked);
    sheet->list()->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(sheet->addButton()->text(), QStringLiteral("Add 2 words"));
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    EXPECT_EQ(pane.status()->text(), QStringLiteral("Added 2 words."));
    ASSERT_EQ(stored().size(), 3u);
    EXPECT_EQ(stored()[0].text, "SwiftUI");
    EXPECT_EQ(stored()[1].text, "TestFlight");
}

TEST_F(SettingsWindowTest, ActivityListsNewestFirstCopiesAndClears) {
    for (int i = 0; i < static_cast<int>(HistoryStore::kCap) + 5; ++i) history->add("dictation " + std::to_string(i), 1.5, "stt-rt-v5");
    history->waitForSaves();
    auto& pane = open<ui::ActivityPane>("activity");
    ASSERT_EQ(pane.table()->rowCount(), static_cast<int>(HistoryStore::kCap));
    EXPECT_EQ(pane.table()->item(0, 1)->text(), QStringLiteral("dictation 204"));
    pane.table()->selectRow(1);
    QTest::mouseClick(pane.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("dictation 203"));

    answerNextQuestion(QMessageBox::Yes);
    QTest::mouseClick(pane.clearButton(), Qt::LeftButton);
    EXPECT_EQ(pane.table()->rowCount(), 0);
    history->waitForSaves();
    EXPECT_EQ(HistoryStore::decode(files::readFile(config->historyURL()).value(), {}).value().size(), 0u);
}

TEST_F(SettingsWindowTest, DamagedFilesAreShownAndNeverWrittenOver) {
    // Binary garbage with a key in it, and a 10 MB line.
    std::string garbage("SOUNDS=0\n\x01\x02\xff\xfe\0\0MODEL=stt-rt-v5\n", 31);
    garbage += std::string(10 * 1024 * 1024, 'x') + "\n";
    writeSettings(garbage);
    // A rules file that cannot be read at all (a folder where the file should be: even root can't).
    std::filesystem::create_directory(config->rulesURL());

    auto& general = open<ui::GeneralPane>("general");
    EXPECT_FALSE(general.problem().isEmpty());
    EXPECT_FALSE(general.flagBox("SOUNDS")->isChecked());  // what could be read is shown
    EXPECT_FALSE(general.flagBox("SOUNDS")->isEnabled());
    general.hotkeyButton()->onChosen("Pause");
    EXPECT_EQ(settingsFile(), garbage);

    auto& rulesPane = open<ui::RulesPane>("rules");
    EXPECT_TRUE(rulesPane.problem().contains(QStringLiteral("replacements.json"))) << rulesPane.problem().toStdString();
    EXPECT_FALSE(rulesPane.addButton()->isEnabled());
    EXPECT_TRUE(std::filesystem::is_directory(config->rulesURL()));

    // A history file that doesn't decode is left alone too.
    ASSERT_TRUE(files::writeFileAtomically(config->historyURL(), "[{\"text\": 1}]").ok());
    auto& activity = open<ui::ActivityPane>("activity");
    EXPECT_FALSE(activity.problem().isEmpty());
    EXPECT_FALSE(activity.clearButton()->isEnabled());
    activity.clearHistory();
    EXPECT_EQ(files::readFile(config->historyURL()).value(), "[{\"text\": 1}]");
    for (const auto& name : ui::SettingsWindow::paneNames()) {
        window().showPane(name);
        EXPECT_EQ(window().currentPane(), name);
    }
}

TEST_F(SettingsWindowTest, RemembersItsSizeAndFallsBackToGeneral) {
    window().showPane("no-such-pane");
    EXPECT_EQ(window().currentPane(), "general");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    window().resize(700, 500);
    EXPECT_TRUE(pumpUntil([&] { return defaults->stringValue(ui::kWindowSizeDefaultsKey) == std::string("700x500"); }));
    window_.reset();
    EXPECT_EQ(window().size(), QSize(700, 500));
}

// Not compared pixel by pixel: kept in the build folder for a reviewer to look at.
TEST_F(SettingsWindowTest, ScreenshotOfEachPane) {
    writeSettings("MODEL=stt-rt-v5\nSONIOX_API_KEY=sk-example\nPOLISH=1\nSOUNDS=1\n");
    rules->upsert("get hub", "GitHub", false, false);
    rules->upsert("kuber netes", "Kubernetes", true, false);
    rules->upsert("pie torch", "PyTorch", false, false);
    (void)words->addAll({"Murmurly", "PipeWire", "AT-SPI"});
    skipped.record("there", "their", "\xE2\x80\x9Ctheir\xE2\x80\x9D is an ordinary word \xE2\x80\x94 a rule would rewrite every real use of it");
    history->add("Push the fix to GitHub and ask Sam to review it.", 3.2, "stt-rt-v5");
    history->add("Meeting moved to Thursday at ten.", 2.1, "stt-rt-v5");
    config->log("Murmurly launched");
    window().resize(QFontMetrics(window().font()).averageCharWidth() * 110,
                    QFontMetrics(window().font()).lineSpacing() * 40);
    const std::filesystem::path dir = MURMURLY_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    for (const auto& name : ui::SettingsWindow::paneNames()) {
        window().showPane(name);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        pumpFor(50);
        const auto file = dir / ("settings-" + name + ".png");
        EXPECT_TRUE(window().grab().save(QString::fromStdString(file.string()))) << file;
    }
}

}  // namespace
}  // namespace murmurly
