/*
 * Tests helpers from web/encodings. url_encode percent-encodes text under two flags. timestamp_ms
 * gives Unix time as digit text in milliseconds, or in seconds when given true. random_between
 * draws from an inclusive range. random_number_text draws a number whose parity can be forced.
 */
#include "web/encodings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>

using namespace beanpod;
using namespace beanpod::web;

namespace {

TEST(UrlEncode, Cases) {
    const Text jd_text = "\xBE\xA9\xB6\xAB a-b.c";  // 京东 a-b.c
    // With the third flag set, the bytes are first converted to UTF-8, so each two-byte character
    // becomes three encoded bytes. Without it, the raw bytes are encoded. A space becomes %20,
    // never '+'.
    EXPECT_EQ(url_encode(jd_text, true, true), "%E4%BA%AC%E4%B8%9C%20a-b.c");
    EXPECT_EQ(url_encode(jd_text, true, false), "%BE%A9%B6%AB%20a-b.c");
    // With the second flag true, only letters, digits, '-' and '.' pass through. '_', '~', '*' and
    // other punctuation are encoded, and with false every byte is encoded.
    EXPECT_EQ(url_encode("a_b", true), "a%5Fb");
    EXPECT_EQ(url_encode("_~*/=&+", true), "%5F%7E%2A%2F%3D%26%2B");
    EXPECT_EQ(url_encode("Az09", false), "%41%7A%30%39");
    EXPECT_EQ(url_encode("", true, true), "");
    EXPECT_EQ(url_encode("\x0A", true), "%0A");
}

TEST(Timestamp, IsUnixTimeInMilliseconds) {
    using namespace std::chrono;
    const long long before =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const Text ms = timestamp_ms();
    const Text s = timestamp_ms(true);
    const long long after =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Thirteen digits is the millisecond width and ten the second width for current times. The
    // before and after readings bracket the value.
    ASSERT_EQ(ms.size(), 13u);
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(ms.find_first_not_of("0123456789"), Text::npos);
    EXPECT_GE(std::stoll(ms), before);
    EXPECT_LE(std::stoll(ms), after);
    EXPECT_GE(std::stoll(s), before / 1000);
    EXPECT_LE(std::stoll(s), after / 1000);
}

TEST(Random, BetweenStaysInRangeAndCoversIt) {
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(random_between(5, 5), 5);
    std::set<std::int64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const auto v = random_between(0, 9);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 9);
        seen.insert(v);
    }
    // All ten values should appear in 2000 draws. A miss would mean part of the range is never
    // reached.
    EXPECT_EQ(seen.size(), 10u);
    // Reversed bounds are read as the same range.
    for (int i = 0; i < 200; ++i) {
        const auto v = random_between(9, 3);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 9);
    }
}

TEST(Random, WideRangeReachesBeyondFifteenBits) {
    // A seven-digit callback number spreads over the whole range; the chance
    // that 200 draws all stay in its first 32768 values is about 1e-290.
    bool beyond = false;
    for (int i = 0; i < 200; ++i) {
        const auto v = random_between(1000000, 9999999);
        ASSERT_GE(v, 1000000);
        ASSERT_LE(v, 9999999);
        beyond = beyond || v > 1000000 + 32767;
    }
    EXPECT_TRUE(beyond);
    // High 0 stands for the largest 32-bit value.
    bool high_half = false;
    for (int i = 0; i < 200; ++i) {
        const auto v = random_between(0, 0);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 2147483647);
        // 1073741823 is half of 2147483647, so this checks that draws reach the upper half of the
        // widened range.
        high_half = high_half || v > 1073741823;
    }
    EXPECT_TRUE(high_half);
}

TEST(Random, NumberTextParity) {
    for (int i = 0; i < 500; ++i) {
        const long long odd = std::stoll(random_number_text(1000000, 9999999, 1));
        EXPECT_EQ(odd % 2, 1);
        EXPECT_GE(odd, 1000000);
        EXPECT_LE(odd, 9999999);
        const long long even = std::stoll(random_number_text(1000000, 9999999, 2));
        EXPECT_EQ(even % 2, 0);
        EXPECT_GE(even, 1000000);
        EXPECT_LE(even, 9999999);
    }
    // A value at high steps down, any other steps up.
    EXPECT_EQ(random_number_text(8, 8, 1), "7");
    EXPECT_EQ(random_number_text(7, 7, 2), "6");
    // Traced: a draw of 6 steps up to 7, 7 is already odd, and 8 is at high so it steps down to 7.
    // Every outcome is 7.
    EXPECT_EQ(random_number_text(6, 8, 1), "7");
    EXPECT_EQ(random_number_text(7, 8, 2), "8");
    EXPECT_EQ(random_number_text(7, 7, 1), "7");
    EXPECT_EQ(random_number_text(7, 7, 0), "7");
    // High 0 means 2147483647, so the range holds only that odd value. Asking for even steps it
    // down to 2147483646.
    EXPECT_EQ(random_number_text(2147483647, 0, 2), "2147483646");
}

}  // namespace
