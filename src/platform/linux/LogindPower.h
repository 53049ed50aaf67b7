#pragma once
// Sleep and wake from logind's PrepareForSleep signal on the system bus.

#include <QObject>

#include <functional>

#include "base/Log.h"
#include "platform/SystemPower.h"

namespace murmurly::platform {

class LogindPower : public QObject, public SystemPower {
    Q_OBJECT
public:
    explicit LogindPower(LogFn log);
    bool observe(std::function<void()> willSleep, std::function<void()> didWake) override;

private slots:
    void prepareForSleep(bool sleeping);

private:
    LogFn log_;
    std::function<void()> willSleep_;
    std::function<void()> didWake_;
};

}  // namespace murmurly::platform
