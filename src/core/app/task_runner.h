#pragma once
// One long task at a time, each on a thread of its own.
//
// `task_running` is the stop flag the task tests between items. A start is
// refused while a previous task thread is still alive, so two tasks never
// overlap even while a stopped task finishes its item.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace beanpod::app {

class TaskRunner final {
public:
    explicit TaskRunner(std::atomic<bool>& task_running);
    ~TaskRunner();  // asks a running task to stop and waits for it

    // Sets task_running and starts the routine on a new thread; false when a
    // task (or a stopped task still finishing) is alive.
    bool start_task_thread(std::function<void()> routine);
    bool busy() const;
    // Clears task_running; the task ends after the item in hand.
    void request_stop();
    // Waits for the task thread to end (up to `limit`); true when it ended.
    bool wait(std::chrono::milliseconds limit);

    // For the task thread: an interruptible wait of `amount` units (0 ms, 1 s,
    // 2 min, 3 h). Returns early, with false, when a stop is requested.
    bool delay(long long amount, int unit = 0);

private:
    std::atomic<bool>& task_running_;
    std::thread thread_;
    std::atomic<bool> alive_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace beanpod::app
