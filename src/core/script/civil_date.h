#pragma once
// Calendar arithmetic of the proleptic Gregorian calendar on 64-bit day
// counts, independent of time_t and of the C library's range.

#include <cstdint>

namespace beanpod::script {

// A local calendar date and time to the second.
struct DateTime {
    std::int64_t year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;   // 0-23
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

bool is_leap_year(std::int64_t year);
int days_in_month(std::int64_t year, int month);
// Whether every field lies in its range (the year itself is not limited).
bool is_valid(const DateTime& time);

// Days from 1970-01-01 to the date (negative before it).
std::int64_t days_from_civil(std::int64_t year, int month, int day);
// The calendar date and time `seconds` after 1970-01-01 00:00:00 (negative before it).
DateTime civil_from_seconds(std::int64_t seconds);

}  // namespace beanpod::script
