#include "stop_signals.h"

#include <unistd.h>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

namespace beanpod::cli {
namespace {

// Never destroyed: the watching thread may still be waking waiters while
// main returns and the other statics go.
std::mutex& mutex = *new std::mutex;
std::condition_variable& woken = *new std::condition_variable;
bool stopped = false;
// The stop's action has run: only then do waits end, or a pause cut short
// could let a run go on to its next item before the run saw the stop.
bool delivered = false;
// The stop's action runs under a lock of its own, the one that replacing it
// takes: once set_stop_action({}) has returned, no action is running or can
// start, so whatever the action refers to (the run's context) may go. It is
// not `mutex`, so an action may ask whether a stop came.
std::mutex& action_mutex = *new std::mutex;
std::function<void()>& stop_action = *new std::function<void()>;
int first_signal = 0;
int prompt_fd = -1;
termios prompt_saved{};

void stop_now() {
    {
        std::lock_guard lock(mutex);
        stopped = true;
    }
    {
        std::lock_guard lock(action_mutex);
        if (stop_action) stop_action();
    }
    {
        std::lock_guard lock(mutex);
        delivered = true;
    }
    woken.notify_all();
}

[[noreturn]] void exit_interrupted(int number) {
    {
        std::lock_guard lock(mutex);
        if (prompt_fd >= 0) ::tcsetattr(prompt_fd, TCSANOW, &prompt_saved);
    }
    static constexpr char kNewline[] = "\n";
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, kNewline, 1);
    ::_exit(128 + number);
}

void watch(sigset_t set) {
    int signals = 0;
    for (;;) {
        int number = 0;
        if (::sigwait(&set, &number) != 0) continue;
        ++signals;
        bool has_action = false;
        {
            std::lock_guard lock(action_mutex);
            has_action = static_cast<bool>(stop_action);
        }
        {
            std::lock_guard lock(mutex);
            if (first_signal == 0) first_signal = number;
        }
        if (!has_action || signals > 1) exit_interrupted(number);
        stop_now();
    }
}

}  // namespace

void install_stop_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch, set).detach();
}

void set_stop_action(std::function<void()> action) {
    std::function<void()> old;
    {
        std::lock_guard lock(action_mutex);
        old.swap(stop_action);
        stop_action = std::move(action);
    }
    // Destroyed outside the lock: what it captured may have a destructor of
    // its own to run.
}

bool stop_requested() {
    std::lock_guard lock(mutex);
    return stopped;
}

void request_stop() { stop_now(); }

int interrupted_exit_code() {
    std::lock_guard lock(mutex);
    return 128 + (first_signal == 0 ? SIGINT : first_signal);
}

bool wait_for_stop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return woken.wait_for(lock, limit, [] { return delivered; });
}

void reset_stop() {
    std::lock_guard lock(mutex);
    stopped = false;
    delivered = false;
    first_signal = 0;
}

void set_prompt_terminal(int fd, const termios* saved) {
    std::lock_guard lock(mutex);
    prompt_fd = saved ? fd : -1;
    if (saved) prompt_saved = *saved;
}

}  // namespace beanpod::cli
