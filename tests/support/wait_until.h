#pragma once
// The one polling wait of the tests: checks a condition until it holds. The
// limit is only there so that a fault fails the test instead of hanging it;
// it is far beyond what a loaded machine needs, so no test measures time
// with it. A GUI test passes a step that processes its events.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace beanpod::testing {

inline constexpr std::chrono::milliseconds kWaitLimit{60000};

// True once `done` holds; false when `limit` passed first. `between` runs
// between two checks (default: a millisecond's sleep).
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = kWaitLimit,
                       const std::function<void()>& between = {}) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        if (between) {
            between();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

// Where a test's own task waits until the test lets it go: the task blocks on
// a condition variable instead of polling a flag. It gives up after the same
// limit as wait_until, so that a test that failed before release() ends.
class Hold final {
public:
    explicit Hold(bool holding = true) : holding_(holding) {}

    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        released_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, kWaitLimit, [this] { return !holding_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool holding_;
};

}  // namespace beanpod::testing
