#include "base/ThreadQueue.h"

namespace murmurly {

MonoTime SystemClock::now() const {
    return std::chrono::duration_cast<MonoTime>(std::chrono::steady_clock::now().time_since_epoch());
}

WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

const SystemClock& SystemClock::instance() {
    static const SystemClock clock;
    return clock;
}

TaskLoop::TaskLoop(std::string name) : name_(std::move(name)) {}

void TaskLoop::post(Task task) { postDelayed(Duration::zero(), std::move(task)); }

void TaskLoop::postDelayed(Duration delay, Task task) {
    MonoTime due = SystemClock::instance().now() + (delay > Duration::zero() ? delay : Duration::zero());
    {
        std::lock_guard lock(mutex_);
        tasks_.emplace(std::make_pair(due, seq_++), std::move(task));
    }
    wake_.notify_one();
}

bool TaskLoop::isCurrent() const {
    std::lock_guard lock(mutex_);
    return runner_ == std::this_thread::get_id();
}

void TaskLoop::loop(bool untilEmpty) {
    std::unique_lock lock(mutex_);
    runner_ = std::this_thread::get_id();
    while (!stopping_) {
        if (tasks_.empty()) {
            if (untilEmpty) break;
            wake_.wait(lock);
            continue;
        }
        auto it = tasks_.begin();
        MonoTime now = SystemClock::instance().now();
        if (it->first.first > now) {
            wake_.wait_for(lock, it->first.first - now);
            continue;
        }
        Task task = std::move(it->second);
        tasks_.erase(it);
        lock.unlock();
        task();
        lock.lock();
    }
    runner_ = {};
}

void TaskLoop::resetStop() {
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

void TaskLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

class ThreadQueue::Loop : public TaskLoop {
public:
    using TaskLoop::TaskLoop;
    using TaskLoop::loop;
    using TaskLoop::stop;
};

ThreadQueue::ThreadQueue(std::string name) : loop_(std::make_shared<Loop>(std::move(name))) {
    thread_ = std::thread([loop = loop_] { loop->loop(false); });
}

void ThreadQueue::post(Task task) { loop_->post(std::move(task)); }
void ThreadQueue::postDelayed(Duration delay, Task task) { loop_->postDelayed(delay, std::move(task)); }
bool ThreadQueue::isCurrent() const { return loop_->isCurrent(); }
const std::string& ThreadQueue::name() const { return loop_->name(); }

ThreadQueue::~ThreadQueue() {
    loop_->stop();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

ThreadExecutor::ThreadExecutor() : main_("main") {}

std::shared_ptr<Queue> ThreadExecutor::makeSerialQueue(const std::string& name) {
    return std::make_shared<ThreadQueue>(name);
}

}  // namespace murmurly
