#include "platform/linux/LogindPower.h"

#include <QDBusConnection>

namespace murmurly::platform {

LogindPower::LogindPower(LogFn log) : log_(std::move(log)) {}

bool LogindPower::observe(std::function<void()> willSleep, std::function<void()> didWake) {
    willSleep_ = std::move(willSleep);
    didWake_ = std::move(didWake);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (log_) log_("Power: no system bus; sleep and wake are not observed");
        return false;
    }
    const bool ok = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    if (!ok && log_) log_("Power: cannot observe logind; sleep and wake are not observed");
    return ok;
}

void LogindPower::prepareForSleep(bool sleeping) {
    if (sleeping) {
        if (willSleep_) willSleep_();
    } else if (didWake_) {
        didWake_();
    }
}

}  // namespace murmurly::platform
