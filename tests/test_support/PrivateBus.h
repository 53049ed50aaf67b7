#pragma once
// A D-Bus bus of the test's own with nothing on it that could be started (no portal, no
// accessibility bus): for what a program does where a service is missing, and for stand-ins of
// services. Needs a running QCoreApplication.

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/TempDir.h"

namespace murmurly::test {

class PrivateBus {
public:
    PrivateBus() {
        const std::filesystem::path config = dir_.path() / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << socket().string()
                              << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        daemon_.start("dbus-daemon", {"--nofork", "--nopidfile", "--config-file=" + QString::fromStdString(config.string())});
        QElapsedTimer timer;
        timer.start();
        while (!std::filesystem::exists(socket()) && timer.elapsed() < 5000) QThread::msleep(10);
    }
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(2000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    std::string address() const { return "unix:path=" + socket().string(); }
    // A new connection to this bus, under `name` in this process.
    QDBusConnection connect(const QString& name) const {
        return QDBusConnection::connectToBus(QString::fromStdString(address()), name);
    }

private:
    std::filesystem::path socket() const { return dir_.path() / "bus"; }
    TempDir dir_;
    QProcess daemon_;
};

}  // namespace murmurly::test
