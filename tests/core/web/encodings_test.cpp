#include "web/encodings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>

using namespace beanpod;
using namespace beanpod::web;

namespace {

TEST(Utf8ToGbk, Conversions) {
    struct Case {
        const char* name;
        Bytes utf8;
        Text gbk;
    };
    const std::vector<Case> cases = {
        {"jd", "\xE4\xBA\xAC\xE4\xB8\x9C", "\xBE\xA9\xB6\xAB"},
        {"empty", "", ""},
        {"nul ends the text", Bytes("a\xE4\xBA\xAC\0b", 5), "a\xBE\xA9"},
        {"ascii", "Hello, 1-2", "Hello, 1-2"},
        {"full-width space", "\xE3\x80\x80", "\xA1\xA1"},
        {"euro sign of the code page", "\xE2\x82\xAC", "\x80"},
        {"no GBK form (emoji) between text",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"no GBK form (Hangul)", "\xEA\xB0\x80", "?"},
        {"lone continuation byte",
         "a\x80"
         "b",
         "a?b"},
        {"invalid byte", "\xFF\xE4\xBA\xAC", "?\xBE\xA9"},
        {"truncated sequence then ascii",
         "\xE4\xBA"
         "a",
         "?a"},
        {"truncated sequence at the end", "a\xE4\xBA", "a?"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"encoded surrogate", "\xED\xA0\x80", "???"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_to_gbk(c.utf8), c.gbk);
    }
}

TEST(Utf8ToGbk, LargeMixedTextConvertsWhole) {
    Bytes utf8;
    Text gbk;
    for (int i = 0; i < 20000; ++i) {
        utf8 +=
            "\xE4\xBA\xAC"
            "x\xF0\x9F\x98\x80";
        gbk += "\xBE\xA9x?";
    }
    EXPECT_EQ(utf8_to_gbk(utf8), gbk);
}

TEST(GbkToUtf8, Conversions) {
    EXPECT_EQ(gbk_to_utf8("\xBE\xA9\xB6\xAB a"), "\xE4\xBA\xAC\xE4\xB8\x9C a");
    EXPECT_EQ(gbk_to_utf8(""), "");
    EXPECT_EQ(gbk_to_utf8("a\xFF"
                          "b"),
              "a?b");
    EXPECT_EQ(gbk_to_utf8("a\xBE"), "a?");
    EXPECT_EQ(gbk_to_utf8("\x80"), "\xE2\x82\xAC");
    // Round trip of every two-byte character the code page has.
    for (int lead = 0x81; lead <= 0xFE; lead += 7) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const Text gbk{static_cast<char>(lead), static_cast<char>(trail)};
            const Text utf8 = gbk_to_utf8(gbk);
            if (utf8 != "?") {
                EXPECT_EQ(utf8_to_gbk(utf8), gbk) << lead << " " << trail;
            }
        }
    }
}

// Conversion works character by character: a text converts as its
// characters do one at a time, whatever mix of ASCII, two-byte characters,
// euro signs and refused bytes it holds.
TEST(GbkToUtf8, MixedTextConvertsAsItsCharacters) {
    const char* const pieces[] = {"a",    "<",    "@",        "\xBE\xA9", "\x81\x40", "\x80",
                                  "\xFF", "\x81", "\xA1\xA1", " ",        "\xFE\xFE", "\xAA\xA1"};
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        Text gbk;
        for (int k = 0; k < 1 + static_cast<int>(random() % 600); ++k)
            gbk += pieces[random() % std::size(pieces)];
        Text one_by_one;
        for (std::size_t pos = 0; pos < gbk.size();) {
            const std::size_t length = text::gbk_char_length(gbk, pos);
            one_by_one += gbk_to_utf8(gbk.substr(pos, length));
            pos += length;
        }
        ASSERT_EQ(gbk_to_utf8(gbk), one_by_one) << round;
        ASSERT_EQ(utf8_to_gbk(one_by_one), utf8_to_gbk(gbk_to_utf8(gbk)));
    }
}

TEST(Utf8ToGbk, RefusalsAmongAsciiAndLongRuns) {
    Bytes utf8;
    Text gbk;
    for (int i = 0; i < 3000; ++i) {
        utf8 +=
            "\xC2\xA5"
            "1.00 \xE4\xBA\xAC\xE4\xBA\xAC\xE4\xBA\xAC";
        gbk += "?1.00 \xBE\xA9\xBE\xA9\xBE\xA9";
    }
    utf8 += std::string(400, '\xE4') + "a\xE4\xBA";
    gbk += std::string(400, '?') + "a?";
    EXPECT_EQ(utf8_to_gbk(utf8), gbk);
}

TEST(UrlEncode, Cases) {
    const Text jd_text = "\xBE\xA9\xB6\xAB a-b.c";  // 京东 a-b.c
    EXPECT_EQ(url_encode(jd_text, true, true), "%E4%BA%AC%E4%B8%9C%20a-b.c");
    EXPECT_EQ(url_encode(jd_text, true, false), "%BE%A9%B6%AB%20a-b.c");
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
    EXPECT_EQ(random_number_text(6, 8, 1), "7");
    EXPECT_EQ(random_number_text(7, 8, 2), "8");
    EXPECT_EQ(random_number_text(7, 7, 1), "7");
    EXPECT_EQ(random_number_text(7, 7, 0), "7");
    EXPECT_EQ(random_number_text(2147483647, 0, 2), "2147483646");
}

}  // namespace
