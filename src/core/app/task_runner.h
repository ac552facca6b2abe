#pragma once
// One long task at a time, each on a thread of its own.
//
// Two things are kept apart here. "Busy" is whether a task thread is alive
// (busy()); only the runner knows it, and a start is refused while it holds,
// so two tasks never overlap even while a stopped task finishes its item.
// "Keep going" is the current run's stop token: armed by the start, before
// the thread exists, and cleared by a stop request or by the thread's end.
// Nothing else arms it, so a stop pressed right after a start can never be
// undone by the run coming up, and a stopped run still finishing reads as
// busy, not as stopped-and-free.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace beanpod::app {

// The current run's view of its stop request. Cheap to copy; it reads the
// runner's keep-going flag, so it must not outlive the runner.
class StopToken final {
public:
    explicit StopToken(const std::atomic<bool>& keep_going) : keep_going_(&keep_going) {}

    bool stop_requested() const { return !keep_going_->load(); }
    // For a request: clearing it ends the exchange in hand, which then reads
    // as no reply (the item is tried again by the next run).
    const std::atomic<bool>* flag() const { return keep_going_; }

private:
    const std::atomic<bool>* keep_going_;
};

class TaskRunner final {
public:
    // `keep_going` is the storage of the stop token (Session::task_running,
    // which routines also read directly).
    explicit TaskRunner(std::atomic<bool>& keep_going);
    ~TaskRunner();  // asks a running task to stop and waits for it

    // Arms the stop token and starts the routine on a new thread; false when
    // a task (or a stopped task still finishing) is alive.
    bool start_task_thread(std::function<void()> routine);
    // A task thread is alive, stopped or not.
    bool busy() const;
    // Clears the stop token's flag; the task ends after the item in hand.
    void request_stop();
    StopToken stop_token() const { return StopToken(task_running_); }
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
