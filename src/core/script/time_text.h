#pragma once
// Date and time texts: records' dates, dates of stamps that JD and the
// maker's service send.

#include "script/civil_date.h"
#include "script/local_clock.h"
#include "text/text.h"

namespace beanpod::script {

// Fills the date picture and then the time picture with the parts of `time`
// and joins them. Date picture groups: yyyy, yy, y, MM, M, dd, d; time
// picture groups: HH, H, hh, h (12-hour clock), mm, m, ss, s; every other
// character is copied. A picture shorter than three characters is left out. With
// force_24h every hour is written on the 24-hour clock. A time that is no
// calendar date, or whose year has no four-digit form, gives empty text.
Text format_date_time(const DateTime& time, std::string_view date_picture,
                      std::string_view time_picture, bool force_24h = false);

// Style 0 to 3 (0: 年月日, 1: "-" and ":", 2: "/", 3: digits only) and part
// 0 to 5 (0: date and time, 1: date, 2: month and day, 3: time, 4: hour and
// minute, 5: minute and second); other numbers count as 0.
Text format_time_text(const DateTime& time, int style = 0, int part = 0);
// The same for the current time of `clock` (by default current_clock()).
Text format_time_text(int style = 0, int part = 0);
Text format_time_text(const Clock& clock, int style, int part);

// A stamp of exactly 10 characters counts seconds and is read at UTC+8
// whatever the machine's zone ("2018-5-07 09:05:03"); any other length is a
// number of milliseconds read as JavaScript reads a number from text, shown
// in the machine's zone ("2018-5-7 09:05:03"); empty when it is no number
// or beyond 8.64e15 ms from 1970.
Text unix_time_text(std::string_view stamp);

// Whether hours are written on the 24-hour clock. Linux has no such user
// locale setting; it is a process-wide switch that defaults to true.
bool is_24_hour_locale();
void set_24_hour_locale(bool on);

}  // namespace beanpod::script
