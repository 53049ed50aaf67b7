#pragma once
// The app's executor: the main queue is the Qt event loop of the GUI thread; serial queues are
// thread-backed. Create it after the QCoreApplication/QApplication and on its thread.

#include <memory>

#include "base/Executor.h"

class QObject;

namespace murmurly::platform {

class QtExecutor : public Executor {
public:
    QtExecutor();
    ~QtExecutor() override;
    Queue& main() override;
    std::shared_ptr<Queue> makeSerialQueue(const std::string& name) override;
    const Clock& clock() const override;

private:
    class MainQueue;
    std::unique_ptr<MainQueue> main_;
};

}  // namespace murmurly::platform
