#include "app/task_runner.h"

#include <utility>

namespace beanpod::app {

TaskRunner::TaskRunner(std::atomic<bool>& task_running) : task_running_(task_running) {}

TaskRunner::~TaskRunner() {
    request_stop();
    if (thread_.joinable()) thread_.join();
}

bool TaskRunner::start_task_thread(std::function<void()> routine) {
    if (alive_.load()) return false;
    // The previous thread has announced its end; joining it returns at once.
    if (thread_.joinable()) thread_.join();
    alive_ = true;
    // Set before the thread exists, so a second button pressed in between
    // already sees a task running.
    task_running_ = true;
    thread_ = std::thread([this, routine = std::move(routine)] {
        if (routine) routine();
        task_running_ = false;
        {
            std::lock_guard lock(mutex_);
            alive_ = false;
        }
        wake_.notify_all();
    });
    return true;
}

bool TaskRunner::busy() const { return alive_.load(); }

void TaskRunner::request_stop() {
    {
        std::lock_guard lock(mutex_);
        task_running_ = false;
    }
    wake_.notify_all();
}

bool TaskRunner::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const bool ended = wake_.wait_for(lock, limit, [this] { return !alive_.load(); });
    lock.unlock();
    if (ended && thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    return ended;
}

bool TaskRunner::delay(long long amount, int unit) {
    long long unit_ms = 1;
    switch (unit) {
        case 1:
            unit_ms = 1000;
            break;
        case 2:
            unit_ms = 60000;
            break;
        case 3:
            unit_ms = 3600000;
            break;
        default:
            break;
    }
    if (amount <= 0) return task_running_.load();
    // A year at most: longer waits would overflow the clock's arithmetic.
    constexpr long long kLongest = 365LL * 24 * 3600 * 1000;
    const long long ms = amount > kLongest / unit_ms ? kLongest : amount * unit_ms;
    const auto length = std::chrono::milliseconds(ms);
    std::unique_lock lock(mutex_);
    const bool stopped = wake_.wait_for(lock, length, [this] { return !task_running_.load(); });
    return !stopped;
}

}  // namespace beanpod::app
