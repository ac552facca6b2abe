/*
 * Tests the script layer's time text: format_time_text renders a DateTime in numbered styles and
 * parts, format_date_time fills a date picture and a time picture, unix_time_text turns stamp text
 * into a date, and civil_from_seconds and days_from_civil are checked against the C library. The
 * 24-hour setting and the installed clock are process-wide state, and some tests also change the
 * TZ variable. The fixture therefore resets all three before and after each test. Tests that
 * depend on the zone call set_zone first.
 */
#include "script/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace beanpod;
using namespace beanpod::script;

namespace {

// The C library rereads TZ when tzset runs, so setting the variable alone may leave zone-dependent
// conversions using the old zone.
void set_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

// Resets the 24-hour flag and removes any injected clock, so a test that fails halfway cannot leak
// a clock, zone or 12-hour setting into the next test.
class TimeText : public ::testing::Test {
protected:
    void SetUp() override {
        set_24_hour_locale(true);
        set_clock(nullptr);
    }
    // Uninstalling the clock matters because a test may install a FixedClock that lives on its own
    // stack and is destroyed when the test returns.
    void TearDown() override {
        set_clock(nullptr);
        set_24_hour_locale(true);
        unsetenv("TZ");
        tzset();
    }
};

// The hour 21 makes 12-hour output (09) differ from 24-hour output (21), and every field except
// the year needs a leading zero.
const DateTime kEvening{2018, 5, 7, 21, 7, 3};

// format_time_text reads the 24-hour flag as global state, so each case sets it first. As the
// expected texts show, part 0 is everything, 1 the date, 2 month and day, 3 the time, 4 hour and
// minute, and 5 minute and second. Style 3 gives bare digits.
TEST_F(TimeText, StylesAndParts) {
    struct Case {
        int style;
        int part;
        bool h24;
        Text expected;
    };
    const std::vector<Case> cases = {
        {1, 0, true, "2018-05-07 21:07:03"},
        {1, 0, false, "2018-05-07 09:07:03"},
        {0, 0, true,
         "2018\xC4\xEA"
         "05\xD4\xC2"
         "07\xC8\xD5 21\xCA\xB1"
         "07\xB7\xD6"
         "03\xC3\xEB"},
        {0, 2, true,
         "05\xD4\xC2"
         "07\xC8\xD5"},
        {1, 1, true, "2018-05-07"},
        {0, 1, true,
         "2018\xC4\xEA"
         "05\xD4\xC2"
         "07\xC8\xD5"},
        {1, 2, true, "05-07"},
        {1, 3, false, "09:07:03"},
        {1, 4, false, "09:07"},
        {1, 4, true, "21:07"},
        {1, 5, true, "07:03"},
        {2, 0, true, "2018/05/07 21/07/03"},
        {3, 0, true, "20180507210703"},
        {3, 4, true, "2107"},
        // Numbers out of range count as style 0 and part 0.
        {7, 2, true,
         "05\xD4\xC2"
         "07\xC8\xD5"},
        {-1, 2, true,
         "05\xD4\xC2"
         "07\xC8\xD5"},
        {1, 9, true, "2018-05-07 21:07:03"},
        {3, -2, true, "20180507210703"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "style " << c.style << " part " << c.part << " 24h " << c.h24);
        set_24_hour_locale(c.h24);
        EXPECT_EQ(format_time_text(kEvening, c.style, c.part), c.expected);
    }
}

// The 12-hour clock maps hour 0 to 12, keeps 12 as 12 and turns 13 into 01, rather than taking the
// hour modulo 12 alone.
TEST_F(TimeText, TwelveHourClockEdges) {
    set_24_hour_locale(false);
    EXPECT_EQ(format_time_text(DateTime{2018, 5, 7, 0, 5, 0}, 1, 4), "12:05");
    EXPECT_EQ(format_time_text(DateTime{2018, 5, 7, 12, 5, 0}, 1, 4), "12:05");
    EXPECT_EQ(format_time_text(DateTime{2018, 5, 7, 13, 5, 0}, 1, 4), "01:05");
}

// Impossible dates give empty text instead of being rolled over. 2018 is not a leap year, and 2100
// is divisible by 100 but not by 400, while 2024 is a leap year. Month 13, hour 24 and year 10000
// are refused, yet years 1601 and 2500 still format.
TEST_F(TimeText, DatesThatAreNoCalendarDateGiveEmptyText) {
    EXPECT_EQ(format_time_text(DateTime{2018, 2, 29, 0, 0, 0}, 1, 1), "");
    EXPECT_EQ(format_time_text(DateTime{2100, 2, 29, 0, 0, 0}, 1, 1), "");
    EXPECT_EQ(format_time_text(DateTime{2024, 2, 29, 0, 0, 0}, 1, 1), "2024-02-29");
    EXPECT_EQ(format_time_text(DateTime{2018, 13, 1, 0, 0, 0}, 1, 1), "");
    EXPECT_EQ(format_time_text(DateTime{2018, 1, 1, 24, 0, 0}, 1, 0), "");
    EXPECT_EQ(format_time_text(DateTime{10000, 1, 1, 0, 0, 0}, 1, 1), "");
    EXPECT_EQ(format_time_text(DateTime{1601, 1, 1, 0, 0, 0}, 3, 1), "16010101");
    EXPECT_EQ(format_time_text(DateTime{2500, 12, 31, 23, 59, 59}, 3, 0), "25001231235959");
}

TEST_F(TimeText, FormatDateTimePictures) {
    // Pictures shorter than three characters are left out; 月 (D4 C2) is one.
    EXPECT_EQ(format_date_time(kEvening, "MM", "HH:mm"), "21:07");
    // M plus one double-byte character is two characters, even though it is three bytes, so this
    // date picture is dropped as well.
    EXPECT_EQ(format_date_time(kEvening, "M\xD4\xC2", "HH:mm"), "21:07");
    // Adding d brings the picture to three characters, so it is used: single M gives 5 and single
    // d gives 7, both unpadded.
    EXPECT_EQ(format_date_time(kEvening, std::string("M\xD4\xC2") + "d", ""),
              std::string("5\xD4\xC2") + "7");
    // The two pictures are joined with nothing between them, so any space between date and time
    // must end the date picture.
    EXPECT_EQ(format_date_time(kEvening, "", ""), "");
    // Time groups are not read in the date picture, nor date groups in the time picture.
    EXPECT_EQ(format_date_time(kEvening, "dd hh ", "yyyy HH"), "07 hh yyyy 21");
    // Single letters drop the leading zero; yy is the year of the century.
    EXPECT_EQ(format_date_time(kEvening, "y/yy/M/d ", "H.h.m.s"), "18/18/5/7 21.9.7.3");
    // The fourth argument makes hh give 21, where h gave 9 in the previous case even though the
    // 24-hour setting was on.
    EXPECT_EQ(format_date_time(kEvening, "yyyy ", "hh:mm", true), "2018 21:07");
    // A GBK character whose trail byte is "m" (81 6D) or "d" (81 64) is copied whole.
    EXPECT_EQ(format_date_time(kEvening,
                               "\x81\x64"
                               "dd",
                               "HH\x81\x6Dmm"),
              "\x81\x64"
              "07"
              "21\x81\x6D"
              "07");
}

// The clock can be passed in directly or installed with set_clock, and the overloads without a
// DateTime then read it. Calling with no arguments gives the same text as style 0, part 0.
TEST_F(TimeText, ClockIsInjectable) {
    const FixedClock clock(kEvening);
    EXPECT_EQ(format_time_text(clock, 1, 0), "2018-05-07 21:07:03");
    set_clock(&clock);
    EXPECT_EQ(format_time_text(1, 0), "2018-05-07 21:07:03");
    EXPECT_EQ(format_time_text(), format_time_text(kEvening, 0, 0));
    set_clock(nullptr);
    // The system clock is the machine's local time.
    set_zone("UTC0");
    // The result is bracketed by two std::time reads taken around it. Style 3 is fixed-width
    // digits, so string order is time order. Under UTC0, gmtime_r gives the same fields as local
    // time.
    const std::time_t before = std::time(nullptr);
    const Text now = format_time_text(3, 0);
    const std::time_t after = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&before, &tm);
    char low[16];
    std::strftime(low, sizeof low, "%Y%m%d%H%M%S", &tm);
    gmtime_r(&after, &tm);
    char high[16];
    std::strftime(high, sizeof high, "%Y%m%d%H%M%S", &tm);
    EXPECT_GE(now, Text(low));
    EXPECT_LE(now, Text(high));
}

// Ten-digit stamps are seconds and are shown at UTC+8 in every zone listed. For example, "
// 12345678x" reads as 12345678 seconds, which is 142 days plus 76878 s, or 21:21:18 UTC on 23 May.
// At UTC+8 that is 05:21:18 on the 24th. Text with no digits counts as 0, which shows 08:00 on the
// epoch day.
TEST_F(TimeText, TenDigitStampsAreReadAtUtcPlus8InAnyZone) {
    for (const char* tz :
         {"CST-8", "UTC0", "EST5EDT,M3.2.0,M11.1.0", "America/Los_Angeles", "<+14>-14"}) {
        SCOPED_TRACE(tz);
        set_zone(tz);
        EXPECT_EQ(unix_time_text("1526285832"), "2018-5-14 16:17:12");
        EXPECT_EQ(unix_time_text("1525655103"), "2018-5-07 09:05:03");
        EXPECT_EQ(unix_time_text("abcdefghij"), "1970-1-01 08:00:00");
        EXPECT_EQ(unix_time_text(" 12345678x"), "1970-5-24 05:21:18");
        // Beyond 2038 and before 1970.
        EXPECT_EQ(unix_time_text("9999999999"), "2286-11-21 01:46:39");
        EXPECT_EQ(unix_time_text("-999999999"), "1938-4-25 06:13:21");
    }
    // The 12-hour setting applies here too, so 16:17 shows as 04:17.
    set_24_hour_locale(false);
    EXPECT_EQ(unix_time_text("1526285832"), "2018-5-14 04:17:12");
}

// These stamps are milliseconds read in the local zone. As the cases show, empty text is 0 and hex
// is taken: 0x1F4 is 500 ms, still second 0. A negative fraction rounds to the earlier second, so
// -1500 ms shows 23:59:58. The limits are plus and minus 8.64e15 ms. Any trailing junk, a bare
// sign or exponent, or a value past those limits gives empty text.
TEST_F(TimeText, MillisecondStampsUseTheLocalZone) {
    struct Case {
        const char* tz;
        Text stamp;
        Text expected;
    };
    const std::vector<Case> cases = {
        {"CST-8", "1526285832000", "2018-5-14 16:17:12"},
        {"UTC0", "1526285832000", "2018-5-14 08:17:12"},
        {"EST5EDT,M3.2.0,M11.1.0", "1526285832000", "2018-5-14 04:17:12"},
        {"CST-8", "", "1970-1-1 08:00:00"},
        {"UTC0", "", "1970-1-1 00:00:00"},
        {"UTC0", "  1.5e12\n", "2017-7-14 02:40:00"},
        {"UTC0",
         "\xA1\xA1"
         "1500000000000"
         "\xA1\xA1",
         "2017-7-14 02:40:00"},
        {"UTC0", "0x1F4", "1970-1-1 00:00:00"},
        {"UTC0", "86400000.25", "1970-1-2 00:00:00"},
        {"UTC0", "-1500", "1969-12-31 23:59:58"},
        {"UTC0", "1.", "1970-1-1 00:00:00"},
        {"UTC0", ".5", "1970-1-1 00:00:00"},
        {"UTC0", "1e-400", "1970-1-1 00:00:00"},
        {"UTC0", "4102444800000", "2100-1-1 00:00:00"},
        {"UTC0", "8.64e15", "275760-9-13 00:00:00"},
        {"UTC0", "-8.64e15", "-271821-4-20 00:00:00"},
        // No number, or beyond the range of dates.
        {"UTC0", "8640000000000001", ""},
        {"UTC0", "1e400", ""},
        {"UTC0", "Infinity", ""},
        {"UTC0", "NaN", ""},
        {"UTC0", "12abc", ""},
        {"UTC0", ".", ""},
        {"UTC0", "1e", ""},
        {"UTC0", "0x", ""},
        {"UTC0", "-0x10", ""},
        {"UTC0", "inf", ""},
        {"UTC0", "new Date(0)", ""},
        {"UTC0", "1,5", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tz << " [" << c.stamp << "]");
        set_zone(c.tz);
        EXPECT_EQ(unix_time_text(c.stamp), c.expected);
    }
}

// Steps of 7,919,000 s across plus and minus 2e10 s (about 634 years each way) give about 5000
// moments. For each one, civil_from_seconds must equal gmtime_r's fields, and days_from_civil must
// rebuild the exact second count.
TEST(CivilDate, AgreesWithTheCLibrary) {
    // A sweep of about 5000 moments over more than a thousand years, both signs.
    for (std::int64_t s = -20'000'000'000LL; s < 20'000'000'000LL; s += 7'919'000) {
        const std::time_t t = static_cast<std::time_t>(s);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        const DateTime d = civil_from_seconds(s);
        ASSERT_EQ(d, (DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                               tm.tm_sec}))
            << s;
        ASSERT_EQ(days_from_civil(d.year, d.month, d.day) * 86400 + d.hour * 3600 + d.minute * 60 +
                      d.second,
                  s);
    }
}

}  // namespace
