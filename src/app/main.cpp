// The one executable: subcommands for scripted use, otherwise the app.

// Before Qt, whose "emit" keyword macro would rewrite the recorder's method of that name.
#include "audio/ClipRecorder.h"
#include "audio/MicrophoneInput.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/AIConsent.h"
#include "app/AppDelegate.h"
#include "app/Commands.h"
#include "app/SecondCopy.h"
#include "base/Files.h"
#include "base/NotificationCenter.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/CanberraSounds.h"
#include "platform/linux/DBusInstance.h"
#include "platform/linux/EnchantSpellChecker.h"
#include "platform/linux/FileDefaults.h"
#include "platform/linux/LogindPower.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/QtAlerts.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/TrayStatusMenu.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XdgAutostart.h"
#include "settings/Config.h"
#include "settings/HistoryStore.h"
#include "speech/ModelCatalog.h"
#include "text/CorrectionWatcher.h"
#include "text/ReplacementStore.h"
#include "text/SpellService.h"
#include "text/VocabularyStore.h"
#include "ui/Hud.h"
#include "ui/Pill.h"
#include "ui/TranscriptPopup.h"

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
        case SecondCopyPlan::Kind::showSettings: instance.askToShowSettings(); break;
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

constexpr int kBusWatchMs = 5000;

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

ModelChoice currentModel(const Config& config) {
    ModelChoice m;
    m.modelId = config.model();
    const auto provider = speech::providerFor(m.modelId);
    m.providerName = speech::providerName(provider);
    switch (provider) {
        case speech::Provider::openRouter: m.key = config.apiKey(); break;
        case speech::Provider::gemini: m.key = config.geminiKey(); break;
        case speech::Provider::soniox:
            m.key = config.sonioxKey();
            m.streaming = true;
            break;
        case speech::Provider::xfyun:
            if (config.xfyunCredentials()) m.key = config.xfyunCredentials()->apiKey;
            break;
    }
    return m;
}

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
        handlers.openURL = [&app](const std::string& url) {
            if (app) app->handleURLEvent(url);
        };
        instanceClaimed = instance.claim(std::move(handlers));
        if (!instanceClaimed) {
            if (auto status = handOffToRunningCopy(instance, args)) return *status;
        }
    }

    platform::QtExecutor executor;
    Executor::setShared(&executor);
    NotificationCenter notifications(executor.main());
    NotificationCenter::setShared(&notifications);
    static platform::XdgAutostart autostart;

    Config::Options options;
    options.mainQueue = &executor.main();
    options.notifications = &notifications;
    options.loginItems = &autostart;
    Config::installShared(std::make_unique<Config>(std::move(options)));
    Config& config = Config::shared();
    const LogFn log = [&config](const std::string& line) { config.log(line); };
    if (!instance.connected()) log("D-Bus: no session bus; running without the single-instance check");

    // The stores announce their changes; learned rules are pruned at start-up against the
    // spelling dictionary, so the spell service comes first.
    platform::EnchantSpellChecker spellChecker(log);
    CorrectionWatcher::installSpellService(std::make_shared<SpellService>(spellChecker, log));
    ReplacementStore::Options rulesOptions;
    rulesOptions.file = config.rulesURL();
    rulesOptions.notifications = &notifications;
    rulesOptions.log = log;
    ReplacementStore::installShared(std::make_unique<ReplacementStore>(std::move(rulesOptions)));
    VocabularyStore::Options wordsOptions;
    wordsOptions.file = config.dir() / "vocabulary.json";
    wordsOptions.notifications = &notifications;
    VocabularyStore::installShared(std::make_unique<VocabularyStore>(std::move(wordsOptions)));
    HistoryStore::Options historyOptions;
    historyOptions.file = config.historyURL();
    historyOptions.notifications = &notifications;
    historyOptions.log = log;
    HistoryStore::installShared(std::make_unique<HistoryStore>(std::move(historyOptions)));

    platform::CanberraSounds sounds(log);
    platform::X11Workspace workspace;
    platform::QtAlerts alerts;
    platform::FileDefaults defaults(config.dir() / "defaults.json");
    AIConsent consent(defaults, alerts, workspace, config.siteURL(), log);

    std::weak_ptr<AppDelegate> weakApp;
    auto withApp = [&weakApp](auto fn) {
        return [&weakApp, fn] {
            if (auto a = weakApp.lock()) fn(*a);
        };
    };
    ui::Pill pill(withApp([](AppDelegate& a) { a.pillClicked(); }),
                  withApp([](AppDelegate& a) { a.stopAndTranscribe(); }),
                  withApp([](AppDelegate& a) { a.cancelRecording(); }));
    ui::Hud hud;
    // Copy, Polish and STE of the last transcript come with the pipeline and the rewrite.
    ui::TranscriptPopup popup(
        pill, [log] { log("Popup: Copy is not available in this build"); },
        [log] { log("Popup: Polish is not available in this build"); },
        [log] { log("Popup: STE is not available in this build"); });
    pill.setOnMoved([&popup] {
        if (popup.isVisible()) popup.follow();
    });
    // Accessibility (AT-SPI): read at launch for the paste permission; when switching the bus on is
    // not enough, the user is told what to do.
    platform::AtspiAccessibility accessibility(log, [&hud](const std::string& message) { hud.show(message, 3.0); });
    platform::TrayStatusMenu tray;
    platform::X11KeyMonitor keys(config.hotkey(), log);
    platform::LogindPower power(log);

    // The shared microphone; its log lines hop to the main queue (launch step 2).
    platform::PulseAudioSystem audioSystem;
    auto microphone = MicrophoneInput::create(executor, audioSystem);
    MicrophoneInput::installShared(microphone);
    microphone->setLog([&executor, log](const std::string& line) { executor.main().post([log, line] { log(line); }); });

    AppDelegate::Hooks hooks;
    hooks.setMicKeepWarm = [microphone](bool on) { microphone->setKeepWarm(on); };
    hooks.closeMicrophone = [microphone] { microphone->closeNow(); };
    hooks.requestMicrophoneAccess = [microphone](std::function<void(bool)> done) {
        microphone->requestAccess(std::move(done));
    };
    hooks.replacementRuleCount = [] { return ReplacementStore::shared().rules().size(); };
    // Every model records a clip for now: the live Soniox session joins with the pipeline.
    hooks.clipRecorder = [microphone](const std::filesystem::path& clip,
                                      std::function<void(const std::string&)> onFailure)
        -> Result<std::unique_ptr<DictationRecorder>> {
        auto started = ClipRecorder::start(microphone, clip, [onFailure](const Error& e) { onFailure(e.message); });
        if (!started.ok()) return started.error();
        return std::unique_ptr<DictationRecorder>(std::move(started.value()));
    };
    hooks.currentModel = [&config] {
        ModelChoice m = currentModel(config);
        m.streaming = false;
        return m;
    };
    hooks.currentContext = [&workspace]() -> std::optional<DictationContext> {
        auto front = workspace.frontmostApplication();
        if (!front || front->isThisApplication) return std::nullopt;
        return DictationContext{front->name.empty() ? DictationContext::unnamedApp : front->name, "", std::nullopt};
    };
    // The pipeline lands with its own issue; until then a finished clip is kept for a retry.
    hooks.runPipeline = [&weakApp](const std::filesystem::path& clip, double duration,
                                   const std::optional<DictationContext>&, bool copyOnly) {
        if (auto a = weakApp.lock())
            a->transcriptionFailed(clip, duration, copyOnly, "Transcription is not available in this build yet");
    };
    // The settings window lands with its own issue; until then the settings file opens in the
    // desktop's text editor.
    hooks.openSettings = [&config, &workspace, log](const std::string& pane) {
        log("Settings: opening the settings file (asked for the \"" + pane + "\" pane)");
        workspace.openFile(config.envURL().string());
    };
    hooks.quit = [] { QCoreApplication::quit(); };
    hooks.isDictationKeyDown = [&keys] { return keys.isDictationKeyDown(); };
    hooks.promptForAccessibility = [&accessibility] { (void)accessibility.isProcessTrustedWithPrompt(); };
    hooks.accessibilityTrusted = [&accessibility] { return accessibility.isProcessTrusted(); };
    hooks.openAccessibilitySettings = [log] {
        if (!QProcess::startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")}))
            log("Help: no accessibility settings program found");
    };

    hooks.installKeyMonitors = [&keys, &weakApp] {
        keys.start([&weakApp](const platform::KeyEvent& e) {
            if (auto a = weakApp.lock()) a->handleKeyEvent(e);
        });
    };
    bool sleepObserved = false;
    hooks.observeSleepWake = [&power, &sleepObserved, withApp] {
        sleepObserved = power.observe(withApp([](AppDelegate& a) { a.systemWillSleep(); }),
                                      withApp([](AppDelegate& a) { a.systemDidWake(); }));
    };

    app = std::make_shared<AppDelegate>(
        AppDelegate::Services{executor, config, sounds, workspace, alerts, consent, pill, hud, popup, tray,
                              &notifications, clipDirectory(log)},
        std::move(hooks));
    weakApp = app;

    AppDelegate::LaunchInfo info;
    info.version = Config::appVersion();
    info.build = Config::appVersion();
    info.path = files::executablePath().string();
    info.arguments = args;
    app->applicationDidFinishLaunching(info);

    auto hotkeyObserver = notifications.addObserver(notifications::settingsChanged,
                                                    [&keys, &config](const Notification&) { keys.setKeyName(config.hotkey()); });
    // Started by the browser with a sign-in link while no copy ran.
    if (auto url = schemeURL(args)) app->handleURLEvent(*url);

    // Neither bus announces that it went away (Qt keeps the process alive and says nothing): look
    // now and then, and say so once.
    QTimer busWatch;
    bool sessionBusUp = instance.connected();
    bool systemBusUp = sleepObserved;
    QObject::connect(&busWatch, &QTimer::timeout, [&sessionBusUp, &systemBusUp, &instance, log] {
        if (sessionBusUp && !instance.connected()) {
            sessionBusUp = false;
            log("D-Bus: lost the session bus; a second copy can no longer reach this one");
        }
        if (systemBusUp && !QDBusConnection::systemBus().isConnected()) {
            systemBusUp = false;
            log("Power: lost the system bus; sleep and wake are no longer observed");
        }
    });
    if (sessionBusUp || systemBusUp) busWatch.start(kBusWatchMs);

    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&app] { app->applicationWillTerminate(); });
    installQuitSignals(qapp);
    const int status = QApplication::exec();
    keys.stop();
    app.reset();
    MicrophoneInput::installShared(nullptr);
    CorrectionWatcher::installSpellService(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (const auto* command = murmurly::app::findCommand(argv[1])) {
            std::vector<std::string> args(argv + 2, argv + argc);
            murmurly::app::CommandIO io{std::cin, std::cout, std::cerr};
            return command->run(args, io);
        }
    }
    return runApp(argc, argv);
}
