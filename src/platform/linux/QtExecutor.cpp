#include "platform/linux/QtExecutor.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>

#include "base/ThreadQueue.h"

namespace murmurly::platform {

class QtExecutor::MainQueue : public Queue {
public:
    MainQueue() : context_(new QObject) {}
    ~MainQueue() override { delete context_; }

    void post(Task task) override {
        QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
    }

    void postDelayed(Duration delay, Task task) override {
        if (delay <= Duration::zero()) {
            post(std::move(task));
            return;
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay);
        if (ms < delay) ms += std::chrono::milliseconds(1);  // never fire early
        // QTimer needs the thread that owns the context; hop there first when called elsewhere.
        auto arm = [ctx = context_, ms, task = std::move(task)]() mutable {
            QTimer::singleShot(ms, Qt::PreciseTimer, ctx, std::move(task));
        };
        if (isCurrent()) arm();
        else QMetaObject::invokeMethod(context_, std::move(arm), Qt::QueuedConnection);
    }

    bool isCurrent() const override { return QThread::currentThread() == context_->thread(); }
    const std::string& name() const override { return name_; }

private:
    QObject* context_;
    std::string name_ = "main";
};

QtExecutor::QtExecutor() : main_(std::make_unique<MainQueue>()) {}
QtExecutor::~QtExecutor() = default;

Queue& QtExecutor::main() { return *main_; }

std::shared_ptr<Queue> QtExecutor::makeSerialQueue(const std::string& name) {
    return std::make_shared<ThreadQueue>(name);
}

const Clock& QtExecutor::clock() const { return SystemClock::instance(); }

}  // namespace murmurly::platform
