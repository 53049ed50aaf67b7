// The one executable: subcommands for scripted use, otherwise the app.

// Before Qt, whose "emit" keyword macro would rewrite the streaming recorder's method of that name.
#include "app/MicrophoneAudio.h"
#include "audio/MicrophoneInput.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/AIConsent.h"
#include "app/AppDelegate.h"
#include "app/CloudAccountGate.h"
#include "app/SyncedStores.h"
#include "app/Commands.h"
#include "app/CorrectionLearner.h"
#include "app/HostedWaitNotice.h"
#include "app/IndicatorPresenter.h"
#include "app/RewriteCommands.h"
#include "app/SecondCopy.h"
#include "app/WindowScreenCapture.h"
#include "app/WordSuggestionRoute.h"
#include "app/TranscriptPipeline.h"
#include "base/Files.h"
#include "base/NotificationCenter.h"
#include "cloud/CloudSync.h"
#include "delivery/ClipboardPaster.h"
#include "hosted/Pro.h"
#include "hosted/ProSonioxSocket.h"
#include "platform/linux/DBusInstance.h"
#include "platform/linux/FileDefaults.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/QtAlerts.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/X11HotKeyGrab.h"
#include "platform/linux/X11WindowCapture.h"
#include "settings/Config.h"
#include "settings/HistoryStore.h"
#include "speech/FileTranscription.h"
#include "speech/SpeechEndpoints.h"
#include "text/CorrectionWatcher.h"
#include "text/PolishClient.h"
#include "text/ReplacementStore.h"
#include "text/SkippedStore.h"
#include "text/SpellService.h"
#include "text/VocabularyStore.h"
#include "ui/Hud.h"
#include "ui/Pill.h"
#include "ui/TranscriptPopup.h"
#include "ui/settings/AccountService.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/TranscriptionKeyCheck.h"
#include "ui/settings/WordSuggestions.h"
#include "update/Updater.h"

namespace {

using namespace murmurly;

// A second copy never runs beside the first: it does what the plan says and ends the process.
// Answers the exit status, or nothing when this copy is the one to run.
std::optional<int> handOffToRunningCopy(platform::DBusInstance& instance, const std::vector<std::string>& args) {
    const SecondCopyPlan plan =
        planSecondCopy(args, Config::appVersion(), instance.runningVersion().value_or("unknown"));
    switch (plan.kind) {
        case SecondCopyPlan::Kind::exitSilently: break;
        case SecondCopyPlan::Kind::handOverURL: instance.handOverURL(plan.url); break;
        case SecondCopyPlan::Kind::showSettings: instance.askToShowSettings(plan.pane); break;
        case SecondCopyPlan::Kind::versionAlert: {
            platform::QtAlerts alerts;
            alerts.runModal({plan.alertTitle, plan.alertMessage, {"OK"}, platform::Alert::Style::Warning});
            break;
        }
    }
    return 0;
}

// Clips hold the user's voice, so they go to a folder only this user can enter: the session's
// runtime directory, or else a private folder in the temporary directory (a shared /tmp is not
// per-user, and a sweep there would count other people's clips).
std::filesystem::path clipDirectory(const LogFn& log) {
    auto isPrivate = [](const std::filesystem::path& dir) {
        struct stat st {};
        return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
               (st.st_mode & 077) == 0;
    };
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && isPrivate(runtime))
        return runtime;
    const std::filesystem::path own = files::temporaryDirectory() / ("murmurly-" + std::to_string(::getuid()));
    ::mkdir(own.c_str(), 0700);
    if (isPrivate(own)) return own;
    log("Clips: no private temporary folder; recording into " + files::temporaryDirectory().string());
    return files::temporaryDirectory();
}

// SIGINT and SIGTERM end the event loop through a pipe: a signal handler may do little more
// than write a byte.
int gQuitPipe[2] = {-1, -1};

void quitOnSignal(int) {
    const int saved = errno;
    const char byte = 'q';
    (void)!::write(gQuitPipe[1], &byte, 1);
    errno = saved;
}

void installQuitSignals(QCoreApplication& app) {
    if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(gQuitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char drain[16];
        while (::read(gQuitPipe[0], drain, sizeof drain) > 0) {
        }
        QCoreApplication::quit();
    });
    std::signal(SIGINT, quitOnSignal);
    std::signal(SIGTERM, quitOnSignal);
}

// "Settings" is the settings window, made when it is first asked for.
class SettingsWindowShell : public AppShell {
public:
    SettingsWindowShell(ui::SettingsServices services) : services_(std::move(services)) {}
    void openSettings(const std::string& pane) override {
        if (!window_) window_ = std::make_unique<ui::SettingsWindow>(services_);
        window_->showPane(pane);
        if (services_.log) services_.log("Settings: showing the \"" + window_->currentPane() + "\" pane");
    }
    // A tray application has no window of its own but the settings; its dialogs raise themselves.
    void activate() override {
        if (window_ && window_->isVisible()) {
            window_->raise();
            window_->activateWindow();
        }
    }
    void quit() override { QCoreApplication::quit(); }

private:
    ui::SettingsServices services_;
    std::unique_ptr<ui::SettingsWindow> window_;
};

// What the settings window asks of the app: the update check and the microphone's state.
class WindowActions : public ui::AppActions {
public:
    WindowActions(update::Updater& updater, platform::AudioSystem& audio) : updater_(updater), audio_(audio) {}
    void checkForUpdates() override { updater_.checkNow(); }
    bool hasUpdateCheck() const override { return true; }
    std::string microphoneStatus() override {
        // PulseAudio asks no permission: the microphone is there or it is not.
        auto engine = audio_.makeEngine();
        return engine && engine->inputFormat().usable() ? "Granted."
                                                         : "No microphone found \xE2\x80\x94 dictation can't record.";
    }

private:
    update::Updater& updater_;
    platform::AudioSystem& audio_;
};

// The account pane's view of the sync account.
class CloudAccountService : public ui::AccountService {
public:
    explicit CloudAccountService(CloudSync& cloud) : cloud_(cloud) {}
    ui::AccountStatus status() override {
        ui::AccountStatus status;
        status.signedIn = cloud_.signedIn();
        status.email = cloud_.email().value_or("");
        for (const auto& kind : cloud_.syncedKinds()) status.syncedKinds.push_back(kind);
        status.lastSync = cloud_.lastSync();
        status.lastError = cloud_.lastError();
        return status;
    }
    void signIn() override { cloud_.beginSignIn(); }
    void signOut() override { cloud_.signOut(); }

private:
    CloudSync& cloud_;
};

// The dictionary pane's "Suggest": through the hosted service when it does the language work for
// the account, else the language model through OpenRouter with the user's key.
class RoutedWordSuggestions : public ui::WordSuggestions {
public:
    explicit RoutedWordSuggestions(WordSuggestionRoute::Services services) : route_(services) {}
    void suggest(const std::string& work, const std::vector<std::string>& existing, Done done) override {
        route_.suggest(work, existing, std::move(done));
    }
    std::string sourceName() const override { return route_.sourceName(); }

private:
    WordSuggestionRoute route_;
};

// The menu's "Check for Updates…" and "Rewrite in STE".
class UpdateMenuCommands : public MenuCommands {
public:
    UpdateMenuCommands(update::Updater& updater, RewriteCommands& rewrite) : updater_(updater), rewrite_(rewrite) {}
    void steRewrite() override { rewrite_.steRewrite(); }
    void checkForUpdates() override { updater_.checkNow(); }
    bool hasSTERewrite() const override { return true; }
    bool hasUpdateCheck() const override { return true; }

private:
    update::Updater& updater_;
    RewriteCommands& rewrite_;
};

// The rewrites ask the controller, once it exists, whether a dictation runs, and tell it the
// popup's busy mark.
class ControllerRewriteHost : public RewriteHost {
public:
    explicit ControllerRewriteHost(const std::weak_ptr<AppDelegate>& app) : app_(app) {}
    AppState dictationState() const override {
        auto app = app_.lock();
        return app ? app->state() : AppState::idle;
    }
    void setPopupBusy(platform::TranscriptPopupDisplay::Busy busy) override {
        if (auto app = app_.lock()) app->setPopupBusy(busy);
    }

private:
    const std::weak_ptr<AppDelegate>& app_;
};

int runApp(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setApplicationVersion(QString::fromStdString(Config::appVersion()));
    QApplication::setDesktopFileName(QStringLiteral("com.hushnote.app"));
    QApplication::setQuitOnLastWindowClosed(false);
    const std::vector<std::string> args(argv + 1, argv + argc);

    // One copy per session. Without a session bus there is no one to ask: this copy runs.
    platform::DBusInstance instance(QDBusConnection::sessionBus());
    std::shared_ptr<AppDelegate> app;
    bool instanceClaimed = false;
    if (instance.connected()) {
        platform::DBusInstance::Handlers handlers;
        handlers.version = Config::appVersion();
        handlers.showSettings = [&app] {
            if (app) app->showSettingsFromOtherInstance();
        };
        handlers.showSettingsPane = [&app](const std::string& pane) {
            if (app) app->showSettingsFromOtherInstance(pane);
        };
        handlers.openURL = [&app](const std::string& url) {
            if (app) app->handleURLEvent(url);
        };
        // `murmurly toggle` from a desktop's custom shortcut: a tap of the dictation key.
        instance.onToggle([&app] {
            if (!app) return;
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            app->handleKeyEvent({platform::KeyEvent::Key::Dictation, true, false, t, false});
            app->handleKeyEvent({platform::KeyEvent::Key::Dictation, false, false, t, false});
        });
        instanceClaimed = instance.claim(std::move(handlers));
        if (!instanceClaimed) {
            if (auto status = handOffToRunningCopy(instance, args)) return *status;
        }
    }

    platform::QtExecutor executor;
    Executor::setShared(&executor);
    NotificationCenter notifications(executor.main());
    NotificationCenter::setShared(&notifications);

    // The desktop's services log through the settings store, which needs the desktop's login
    // items first: log lines before it exists are dropped.
    const LogFn log = [](const std::string& line) {
        if (Config::hasShared()) Config::shared().log(line);
    };
    ui::Hud hud;
    std::unique_ptr<platform::Desktop> desktop = platform::makeLinuxDesktop(
        {log, [&hud](const std::string& message) { hud.show(message, 3.0); }, Config::kDefaultHotkey});

    Config::Options options;
    options.mainQueue = &executor.main();
    options.notifications = &notifications;
    options.loginItems = &desktop->loginItems();
    Config::installShared(std::make_unique<Config>(std::move(options)));
    Config& config = Config::shared();
    if (!instance.connected()) log("D-Bus: no session bus; running without the single-instance check");
    desktop->keyMonitor().setKeyName(config.hotkey());

    // The stores announce their changes; learned rules are pruned at start-up against the
    // spelling dictionary, so the spell service comes first.
    CorrectionWatcher::installSpellService(std::make_shared<SpellService>(desktop->spellChecker(), log));
    ReplacementStore::Options rulesOptions;
    rulesOptions.file = config.rulesURL();
    rulesOptions.notifications = &notifications;
    rulesOptions.log = log;
    rulesOptions.saveQueue = executor.makeSerialQueue("hushnote.rules");
    ReplacementStore::installShared(std::make_unique<ReplacementStore>(std::move(rulesOptions)));
    VocabularyStore::Options wordsOptions;
    wordsOptions.file = config.dir() / "vocabulary.json";
    wordsOptions.notifications = &notifications;
    VocabularyStore::installShared(std::make_unique<VocabularyStore>(std::move(wordsOptions)));
    HistoryStore::Options historyOptions;
    historyOptions.file = config.historyURL();
    historyOptions.notifications = &notifications;
    historyOptions.log = log;
    historyOptions.saveQueue = executor.makeSerialQueue("hushnote.history");
    historyOptions.mainQueue = &executor.main();
    HistoryStore::installShared(std::make_unique<HistoryStore>(std::move(historyOptions)));

    platform::FileDefaults defaults(config.dir() / "defaults.json");
    AIConsent consent(defaults, desktop->alerts(), desktop->workspace(), config.siteURL(), log);

    std::weak_ptr<AppDelegate> weakApp;
    auto withApp = [&weakApp](auto fn) {
        return [&weakApp, fn] {
            if (auto a = weakApp.lock()) fn(*a);
        };
    };
    ui::Pill pill(withApp([](AppDelegate& a) { a.pillClicked(); }),
                  withApp([](AppDelegate& a) { a.stopAndTranscribe(); }),
                  withApp([](AppDelegate& a) { a.cancelRecording(); }));
    // Polish and STE of the last transcript: the rewrite commands, made further down.
    RewriteCommands* rewriteCommands = nullptr;
    ui::TranscriptPopup popup(
        pill, withApp([](AppDelegate& a) { a.copyLastTranscript(); }),
        [&rewriteCommands] {
            if (rewriteCommands) rewriteCommands->polishLastTranscript();
        },
        [&rewriteCommands] {
            if (rewriteCommands) rewriteCommands->steRewriteLastTranscript();
        });
    pill.setOnMoved([&popup] {
        if (popup.isVisible()) popup.follow();
    });
    IndicatorPresenter presenter(executor.main(), config, pill, hud, desktop->sounds());

    // The shared microphone; its log lines hop to the main queue (launch step 2).
    auto microphone = MicrophoneInput::create(executor, desktop->audio());
    MicrophoneInput::installShared(microphone);
    microphone->setLog([&executor, log](const std::string& line) { executor.main().post([log, line] { log(line); }); });

    // Correction learning: a confirmed paste starts the watch; the controller learns the pairs.
    SkippedStore::installShared(std::make_unique<SkippedStore>(SkippedStore::Options{&notifications, {}}));
    CorrectionLearner learner({executor, desktop->accessibility(), desktop->workspace(), SkippedStore::shared(), log});

    // Delivery: the verified paste into the focused field.
    ClipboardPaster paster({executor, config, desktop->accessibility(), desktop->workspace(), desktop->keystrokes(),
                            desktop->inputMonitor(), desktop->clipboard(), presenter, log,
                            [&learner](const std::string& pasted) { learner.begin(pasted); }});

    // The account and the sync of the settings, rules, dictionary and history (every 20 s).
    auto cloud = CloudSync::make({executor, desktop->http(), config.dir(), [&config] { return config.syncURL(); },
                                  [&config] { return config.siteURL(); },
                                  [&desktop](const std::string& url) { return desktop->workspace().openURL(url); }, &notifications,
                                  log, QSysInfo::machineHostName().toStdString()});
    SyncedStores syncedStores(ReplacementStore::shared(), VocabularyStore::shared(), HistoryStore::shared(), &notifications);
    cloud->setReloadStores([&syncedStores](const std::vector<std::string>& kinds) { syncedStores.reload(kinds); });
    CloudAccountGate accountGate(*cloud);
    // The hosted service: transcription of the models it runs (covered Soniox models stream
    // through it), and Polish when it does the language work.
    auto pro = Pro::make({executor, desktop->http(), [&config] { return config.syncURL(); },
                          [&cloud] { return cloud->token(); }, &notifications, log});
    // The wait the service may ask for is counted down in the HUD.
    HostedWaitNotice proWait(presenter);

    // The transcript pipeline: the configured engine, the text chain, the history, the paste.
    speech::FileTranscription transcription(
        {config, executor, desktop->http(), desktop->sockets(), log, {}, {},
         [&pro](const std::string& model) { return pro->covers(model); },
         [&pro, &proWait](speech::FileTranscription::HostedFile file, speech::FileTranscription::Completion done) {
             pro->transcribe(std::move(file.wav), file.model, std::move(file.terms), file.smart, proWait.forClip(),
                             [done](ProResult<std::string> result) {
                                 if (auto* text = std::get_if<std::string>(&result)) done(*text);
                                 else done(Error{std::get<ProFailure>(result).message});
                             });
         },
         [&pro, &desktop, &executor, &proWait](const std::string& model) -> std::shared_ptr<speech::SonioxSocket> {
             return ProSonioxSocket::make(pro, desktop->sockets(), executor, model, {}, proWait.forClip());
         }});
    PolishClient polish({desktop->http(), executor.main(),
                         [&config] { return speech::SpeechEndpoints::fromConfig(config).openRouter; }});
    polish.hosted = [&pro](Polish::HostedRequest request, PolishClient::HostedCompletion done) {
        pro->polish(std::move(request), [done](ProResult<std::string> result) {
            if (auto* text = std::get_if<std::string>(&result)) done(*text, std::nullopt);
            else done(std::nullopt, std::get<ProFailure>(result).message);
        });
    };
    FailedClipKeeper failedClips;
    LastTranscript lastTranscript;
    auto pipeline = TranscriptPipeline::make({executor, config, transcription, polish, ReplacementStore::shared(),
                                              VocabularyStore::shared(), HistoryStore::shared(), paster, presenter,
                                              failedClips, lastTranscript, log, pro.get()});

    platform::Desktop& d = *desktop;
    MicrophoneAudio audio(executor, config, microphone, d.sockets(), log);
    audio.useHostedService(pro, &proWait);
    // Updates of the install tree this program runs from (a portable install replaces itself).
    auto updater = update::Updater::makeForThisProgram(executor, d, config, log);
    ui::TranscriptionKeyCheck keyCheck(transcription, config);
    WindowActions windowActions(*updater, d.audio());
    ui::SettingsServices settingsServices{config, ReplacementStore::shared(), VocabularyStore::shared(),
                                          SkippedStore::shared(), HistoryStore::shared(), notifications,
                                          d.workspace(), defaults, log};
    settingsServices.keyCheck = &keyCheck;
    settingsServices.actions = &windowActions;
    CloudAccountService accountService(*cloud);
    settingsServices.account = &accountService;
    RoutedWordSuggestions wordSuggestions({config, d.http(), executor.main(), pro.get()});
    settingsServices.suggestions = &wordSuggestions;
    SettingsWindowShell shell(settingsServices);
    updater->hooks.status = [&presenter](const std::string& line) {
        if (line.empty()) presenter.hideHUD();
        else presenter.showHUD(line, std::nullopt);
    };
    updater->hooks.activate = [&shell] { shell.activate(); };
    updater->hooks.quit = [&shell] { shell.quit(); };
    // The rewrites by hand, and Alt+S (a passive grab on the root window).
    platform::X11HotKeyGrab hotKeys(log);
    ControllerRewriteHost rewriteHost(weakApp);
    RewriteCommands rewrite({config, polish, lastTranscript, paster, presenter, popup,
                             {executor, d.accessibility(), d.workspace(), d.keystrokes(), d.clipboard()}, hotKeys, log,
                             pro.get()},
                            rewriteHost);
    rewriteCommands = &rewrite;
    UpdateMenuCommands menuCommands(*updater, rewrite);

    // The screenshot for Polish (SCREEN_CONTEXT): the active window and its text, read off the
    // main thread. A Wayland desktop may bring its own capture.
    platform::X11WindowCapture x11WindowCapture;
    platform::WindowCapture& windowCapture = d.windowCapture() ? *d.windowCapture() : x11WindowCapture;
    platform::TesseractTextRecognizer textRecognizer;
    WindowScreenCapture screenCapture({executor, config, d.workspace(), windowCapture, textRecognizer, log});

    AppDelegate::Features features;
    features.account = &accountGate;
    features.commands = &menuCommands;
    features.screenCapture = &screenCapture;
    features.learning = &learner;
    features.hosted = pro.get();
    app = std::make_shared<AppDelegate>(AppDelegate::Services{executor, config, d, shell, consent, pill, hud, popup,
                                                              presenter, audio, *pipeline, paster, failedClips,
                                                              lastTranscript, ReplacementStore::shared(),
                                                              &notifications, clipDirectory(log)},
                                        features);
    weakApp = app;
    learner.setOnLearn([&weakApp](const std::string& from, const std::string& to) {
        if (auto a = weakApp.lock()) a->learned(from, to);
    });

    AppDelegate::LaunchInfo info;
    info.version = Config::appVersion();
    info.build = Config::appVersion();
    info.path = files::executablePath().string();
    info.arguments = args;
    app->applicationDidFinishLaunching(info);
    updater->startAutomaticChecks();
    rewrite.syncSTEHotKey();
    auto steHotKeyObserver =
        notifications.addObserver(notifications::settingsChanged, [&rewrite](const Notification&) { rewrite.syncSTEHotKey(); });

    cloud->start();
    pro->start();

    // The desktop's question whether screenshots may be taken comes at launch or when the setting
    // is switched on, so that it does not take the focus from a dictation's field.
    bool screenContext = config.screenContext();
    if (screenContext) windowCapture.askPermission();
    auto screenPermissionObserver =
        notifications.addObserver(notifications::settingsChanged, [&config, &windowCapture, &screenContext](const Notification&) {
            const bool switchedOn = config.screenContext() && !screenContext;
            screenContext = config.screenContext();
            if (switchedOn) windowCapture.askPermission();
        });

    auto hotkeyObserver = notifications.addObserver(
        notifications::settingsChanged, [&d, &config](const Notification&) { d.keyMonitor().setKeyName(config.hotkey()); });
    // Started by the browser with a sign-in link while no copy ran.
    if (auto url = schemeURL(args)) app->handleURLEvent(*url);

    // Qt says nothing when a bus goes away and keeps the process alive; libdbus posts the local
    // "Disconnected" signal on the lost connection. Each bus gets a stand-in object that the
    // signal deletes, and its end is logged: an event, where the alternative was a timer.
    auto watchBus = [&log](QDBusConnection bus, std::string line) -> QPointer<QObject> {
        if (!bus.isConnected()) return nullptr;
        QPointer<QObject> sentinel = new QObject;
        QObject::connect(sentinel, &QObject::destroyed, [log, line] { log(line); });
        bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                    QStringLiteral("Disconnected"), sentinel, SLOT(deleteLater()));
        return sentinel;
    };
    QPointer<QObject> sessionBusWatch;
    if (instance.connected())
        sessionBusWatch = watchBus(QDBusConnection::sessionBus(),
                                   "D-Bus: lost the session bus; a second copy can no longer reach this one");
    QPointer<QObject> systemBusWatch;
    if (app->observingSleep())
        systemBusWatch = watchBus(QDBusConnection::systemBus(),
                                  "Power: lost the system bus; sleep and wake are no longer observed");

    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&app] { app->applicationWillTerminate(); });
    installQuitSignals(qapp);
    const int status = QApplication::exec();
    for (QObject* watch : {sessionBusWatch.data(), systemBusWatch.data()}) {
        if (!watch) continue;
        QObject::disconnect(watch, &QObject::destroyed, nullptr, nullptr);
        delete watch;
    }
    desktop->keyMonitor().stop();
    cloud->stop();
    app.reset();
    rewriteCommands = nullptr;
    pipeline.reset();
    // The last history entry reaches the disk before the queues go away.
    HistoryStore::shared().waitForSaves();
    MicrophoneInput::installShared(nullptr);
    CorrectionWatcher::installSpellService(nullptr);
    SkippedStore::installShared(nullptr);
    return status;
}

// `murmurly toggle`: asks the running copy over the session bus; never starts one.
int runToggle(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    platform::DBusInstance instance(QDBusConnection::sessionBus());
    if (!instance.connected()) {
        std::cerr << "murmurly toggle: no session bus\n";
        return 1;
    }
    if (!instance.askToToggle()) {
        std::cerr << "murmurly toggle: " << APP_NAME << " is not running\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "toggle") return runToggle(argc, argv);
    if (argc > 1) {
        if (const auto* command = murmurly::app::findCommand(argv[1])) {
            std::vector<std::string> args(argv + 2, argv + argc);
            murmurly::app::CommandIO io{std::cin, std::cout, std::cerr};
            return command->run(args, io);
        }
    }
    return runApp(argc, argv);
}
