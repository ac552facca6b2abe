/*
 * Converts between calendar dates and 64-bit day or second counts from 1970-01-01, and checks date
 * fields against their ranges. days_in_month feeds is_valid, while days_from_civil and
 * civil_from_seconds walk 400-year eras in opposite directions and both use floor_div so that
 * negative counts land on the earlier day.
 */
#include "script/civil_date.h"

namespace beanpod::script {

namespace {

// Floor division, so that times before 1970 fall on the right day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // Truncating division rounds toward zero, one too high for a negative quotient with a
    // remainder: floor_div(-1, 86400) has q = 0 and remainder -1, so it returns -1.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

bool is_leap_year(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // An out-of-range month gives 0, so is_valid rejects every day in it.
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool is_valid(const DateTime& time) {
    return time.month >= 1 && time.month <= 12 && time.day >= 1 &&
           time.day <= days_in_month(time.year, time.month) && time.hour >= 0 && time.hour <= 23 &&
           time.minute >= 0 && time.minute <= 59 && time.second >= 0 && time.second <= 59;
}

// Howard Hinnant's days_from_civil / civil_from_days: eras of 400 years,
// each with the same number of days, counted from March so that the leap day
// ends the year.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month_from_march = month > 2 ? month - 3 : month + 9;
    // Days before the March-based month: month_from_march 1 (April) gives 155 / 5 = 31, and 10
    // (January) gives 1532 / 5 = 306.
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01: year 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080; 4 *
    // 146097 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

DateTime civil_from_seconds(std::int64_t seconds) {
    const std::int64_t days = floor_div(seconds, 86400);
    // Always 0..86399: seconds -1 gives days -1 and second_of_day 86399, that is 1969-12-31
    // 23:59:59.
    const std::int64_t second_of_day = seconds - days * 86400;

    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;

    DateTime time;
    time.day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    time.month =
        static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    // January and February belong to the March-based year that began in the previous calendar
    // year, so one is added back.
    time.year = year_of_era + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = static_cast<int>(second_of_day / 3600);
    time.minute = static_cast<int>(second_of_day / 60 % 60);
    time.second = static_cast<int>(second_of_day % 60);
    return time;
}

}  // namespace beanpod::script
