#pragma once
// "Now" as a local calendar time, behind an interface so that tests can pin it.

#include <cstdint>
#include <optional>

#include "script/civil_date.h"

namespace beanpod::script {

class Clock {
public:
    virtual ~Clock() = default;
    // The current local date and time to the second.
    virtual DateTime now() const = 0;
};

// The machine's clock in the machine's time zone.
class SystemClock final : public Clock {
public:
    DateTime now() const override;
};

// The clock the time texts use when no time is given: the system clock
// unless a test has set another. The caller keeps `clock` alive until it is
// replaced; nullptr returns to the system clock.
const Clock& current_clock();
void set_clock(const Clock* clock);

// A fixed time, for tests and for replaying a known moment.
class FixedClock final : public Clock {
public:
    explicit FixedClock(DateTime time) : time_(time) {}
    DateTime now() const override { return time_; }

private:
    DateTime time_;
};

// The local date and time of a Unix time (seconds since 1970-01-01 00:00 UTC)
// in the machine's time zone; nothing when the C library cannot represent it.
std::optional<DateTime> local_time(std::int64_t unix_seconds);

}  // namespace beanpod::script
