#pragma once
// The one polling wait of the tests: checks a condition until it holds. The
// limit is only there so that a fault fails the test instead of hanging it;
// it is far beyond what a loaded machine needs, so no test measures time
// with it. A GUI test passes a step that processes its events.

#include <chrono>
#include <functional>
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

}  // namespace beanpod::testing
