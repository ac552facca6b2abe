#include "script/local_clock.h"

#include <atomic>
#include <ctime>
#include <limits>

namespace beanpod::script {

namespace {

std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

DateTime SystemClock::now() const {
    // time() cannot be outside what localtime_r handles, so the fallback
    // (the epoch) is only there to keep the result defined.
    return local_time(static_cast<std::int64_t>(std::time(nullptr))).value_or(DateTime{});
}

const Clock& current_clock() {
    static const SystemClock system;
    const Clock* clock = g_clock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : system;
}

void set_clock(const Clock* clock) { g_clock.store(clock, std::memory_order_release); }

std::optional<DateTime> local_time(std::int64_t unix_seconds) {
    if constexpr (sizeof(std::time_t) < sizeof(std::int64_t)) {
        if (unix_seconds < std::numeric_limits<std::time_t>::min() ||
            unix_seconds > std::numeric_limits<std::time_t>::max()) {
            return std::nullopt;
        }
    }
    const auto t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    DateTime time;
    time.year = static_cast<std::int64_t>(tm.tm_year) + 1900;
    time.month = tm.tm_mon + 1;
    time.day = tm.tm_mday;
    time.hour = tm.tm_hour;
    time.minute = tm.tm_min;
    // A leap second reads as the last second of its minute.
    time.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    return time;
}

}  // namespace beanpod::script
