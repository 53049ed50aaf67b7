// The dictation key through the desktop portal's global shortcuts, against a stand-in portal on a
// private bus: what the session is asked for, the shortcut's press and release (KDE repeats
// Activated while the key is held), and what the user is told when the portal is missing or
// refuses.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <string>
#include <vector>

#include "platform/linux/wayland/PortalKeyMonitor.h"
#include "test_support/PrivateBus.h"

namespace {

struct Shortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& arg, const Shortcut& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, Shortcut& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

}  // namespace

Q_DECLARE_METATYPE(Shortcut)

namespace murmurly::platform {
namespace {

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kSession = "/org/freedesktop/portal/desktop/session/1/murmurly";

bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The portal's GlobalShortcuts as KDE's answers it: the session request is answered on its
// request object with `answer` (0 granted, 1 declined) and the shortcut's trigger.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
public:
    StandInPortal(QDBusConnection bus, uint answer) : bus_(std::move(bus)), answer_(answer) {
        bus_.registerObject(kPortalPath, this, QDBusConnection::ExportAllSlots);
        bus_.registerService("org.freedesktop.portal.Desktop");
    }
    ~StandInPortal() override {
        bus_.unregisterService("org.freedesktop.portal.Desktop");
        bus_.unregisterObject(kPortalPath);
    }
    QVariantMap options;
    QString trigger = "Pause";

    void emitShortcut(const char* signal, const QString& session = kSession, const QString& id = "dictation") {
        QDBusMessage m = QDBusMessage::createSignal(kPortalPath, kInterface, signal);
        m << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap();
        bus_.send(m);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& opts, const QDBusMessage& call) {
        options = opts;
        QString sender = call.service().mid(1);
        sender.replace('.', '_');
        const QString request =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, opts.value("handle_token").toString());
        // Answered after the call returns, as the portal does.
        QTimer::singleShot(0, this, [this, request] {
            QDBusMessage response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
            QList<Shortcut> shortcuts{{"dictation", {{"trigger_description", trigger}}}};
            response << answer_
                     << QVariantMap{{"session_handle", QString(kSession)}, {"shortcuts", QVariant::fromValue(shortcuts)}};
            bus_.send(response);
        });
        return QDBusObjectPath(request);
    }

private:
    QDBusConnection bus_;
    uint answer_;
};

class PortalKeyMonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "portal_key_monitor_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
    }

    QDBusConnection connection(const char* role) {
        return bus_.connect(QString::fromLatin1(role) + QString::number(++connections_));
    }

    std::unique_ptr<PortalKeyMonitor> startMonitor() {
        auto monitor = std::make_unique<PortalKeyMonitor>(
            [this](const std::string& l) { logged_.push_back(l); },
            [this](const std::string& m) { told_.push_back(m); }, connection("app"));
        monitor->setKeyName(keyName_);
        EXPECT_TRUE(monitor->start([this](const KeyEvent& e) {
            if (e.key == KeyEvent::Key::Dictation) edges_.push_back(e.down);
        }));
        return monitor;
    }

    bool loggedLine(const std::string& part) const {
        for (const auto& l : logged_) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }

    test::PrivateBus bus_;
    int connections_ = 0;
    std::string keyName_ = "Control_R";
    std::vector<std::string> logged_, told_;
    std::vector<bool> edges_;
};

TEST_F(PortalKeyMonitorTest, TheSessionCarriesTheShortcutAndAHeldKeyIsOnePressAndOneRelease) {
    StandInPortal portal(connection("portal"), 0);
    auto monitor = startMonitor();
    ASSERT_TRUE(runUntil([&] { return loggedLine("Hotkey: following"); })) << "no answer taken";
    EXPECT_EQ(portal.options.value("session_handle_token").toString(), "murmurly");
    const auto shortcuts = qdbus_cast<QList<Shortcut>>(portal.options.value("shortcuts").value<QDBusArgument>());
    ASSERT_EQ(shortcuts.size(), 1);
    EXPECT_EQ(shortcuts[0].id, "dictation");
    // Right Control alone is no shortcut for KDE: Pause is proposed instead.
    EXPECT_EQ(shortcuts[0].properties.value("preferred_trigger").toString(), "Pause");
    EXPECT_EQ(monitor->dictationKeyName(), "Pause");

    // Another session's or another shortcut's signals are not ours.
    portal.emitShortcut("Activated", "/org/freedesktop/portal/desktop/session/1/other");
    portal.emitShortcut("Activated", kSession, "other");
    // KDE repeats Activated while the key is held.
    for (int i = 0; i < 3; ++i) portal.emitShortcut("Activated");
    portal.emitShortcut("Deactivated");
    ASSERT_TRUE(runUntil([&] { return edges_.size() >= 2; }));
    runUntil([] { return false; }, 100);  // nothing more comes
    EXPECT_EQ(edges_, (std::vector<bool>{true, false}));
    EXPECT_FALSE(monitor->isDictationKeyDown());
    EXPECT_TRUE(told_.empty());
}

TEST_F(PortalKeyMonitorTest, AKeyOfItsOwnIsProposedAsItIs) {
    keyName_ = "F9";
    StandInPortal portal(connection("portal"), 0);
    portal.trigger = "F9";
    auto monitor = startMonitor();
    ASSERT_TRUE(runUntil([&] { return loggedLine("Hotkey: following the desktop portal's global shortcut F9"); }));
    const auto shortcuts = qdbus_cast<QList<Shortcut>>(portal.options.value("shortcuts").value<QDBusArgument>());
    ASSERT_EQ(shortcuts.size(), 1);
    EXPECT_EQ(shortcuts[0].properties.value("preferred_trigger").toString(), "F9");
}

// A portal that is missing, declines, or makes the shortcut without a key: the log says what is
// missing, the HUD what to do instead.
TEST_F(PortalKeyMonitorTest, AMissingDecliningOrKeylessPortalIsToldWithWhatToDo) {
    struct Case {
        const char* name;
        int answer;  // -1: no portal
        const char* trigger;
        const char* logged;
        const char* told;
    };
    const Case cases[] = {
        {"no portal", -1, "", "no desktop portal on the session bus", "murmurly toggle"},
        {"declined", 1, "", "the global shortcut was declined", "murmurly toggle"},
        {"no key", 0, "", "has no key yet", "System Settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logged_.clear();
        told_.clear();
        std::unique_ptr<StandInPortal> portal;
        if (c.answer >= 0) {
            portal = std::make_unique<StandInPortal>(connection("portal"), static_cast<uint>(c.answer));
            portal->trigger = c.trigger;
        }
        EXPECT_EQ(PortalKeyMonitor::portalOnBus(connection("probe")), c.answer >= 0);
        auto monitor = startMonitor();
        ASSERT_TRUE(runUntil([&] { return !told_.empty(); })) << "the user was told nothing";
        EXPECT_TRUE(loggedLine(c.logged)) << (logged_.empty() ? "(nothing logged)" : logged_.back());
        EXPECT_NE(told_.back().find(c.told), std::string::npos) << told_.back();
        EXPECT_TRUE(edges_.empty());
    }
}

}  // namespace
}  // namespace murmurly::platform

#include "PortalKeyMonitorTest.moc"
