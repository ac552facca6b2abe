/*
 * Tests the GBK-aware text helpers: searching, replacing, extracting between markers, trimming,
 * removing spaces, splitting, lowering ASCII and reading a leading integer. The recurring rule is
 * that text is scanned character by character, so a trail byte equal to an ASCII character, or a
 * byte pair that straddles two characters, never counts as a match. Inputs holding a NUL stop at
 * it.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <climits>

using namespace beanpod;
using namespace beanpod::text;

namespace {

// The value both finds return for "not found".
constexpr std::size_t npos = std::string_view::npos;

// GBK characters whose trail byte is an ASCII character:
// 繼 = C0 40 (trail "@"), 乗 = 81 5C (trail "\"), 亐 = 81 61 (trail "a"), 丂 = 81 40.
const Text kTrailAt = "\xC0\x40";
// The trail byte of kTrailA equals 'a', which tests that case-insensitive search does not fold or
// match inside a two-byte character.
const Text kTrailA = "\x81\x61";
const Text kJing = "\xBE\xA9";  // 京
const Text kDong = "\xB6\xAB";  // 东
// text_between matches kYinhao inside a marker against a '"' in the text, as the quote-marker
// cases below show.
const Text kYinhao = "#\xD2\xFD\xBA\xC5";
// A full-width space pair, which trim and remove_spaces treat like an ASCII space.
const Text kWide = "\xA1\xA1";

// One row checks both finds: from is the byte offset where the search starts, and exact and nocase
// are the expected results of the case-sensitive and the case-insensitive search.
struct FindCase {
    const char* name;
    Text text;
    Text needle;
    std::size_t from;
    std::size_t exact;   // gbk_find
    std::size_t nocase;  // gbk_find_nocase
};

// A from past the end gives npos even for an empty needle, while an empty needle inside the text
// is found at from. In "lone lead byte before ascii", 0x30 is below 0x40 and so is no trail byte:
// 0x81 stands alone, and "0a" is found at offset 1.
TEST(GbkFind, StepsByCharacters) {
    const std::vector<FindCase> cases = {
        {"ascii", "abcabc", "ca", 0, 2, 2},
        {"from", "abcabc", "abc", 1, 3, 3},
        {"from at end", "abc", "x", 3, npos, npos},
        {"from past end", "abc", "", 4, npos, npos},
        {"empty needle", "abc", "", 2, 2, 2},
        {"trail byte @ is not a match", "x" + kTrailAt + "y", "@", 0, npos, npos},
        {"real @ after a trail @", kTrailAt + "@", "@", 0, 2, 2},
        {"trail a is no match, case ignored or not", kTrailA + "xA", "a", 0, npos, 3},
        {"needle across a character boundary", kJing + kDong, "\xA9\xB6", 0, npos, npos},
        {"match must not end inside a character", kJing + kDong, kJing + "\xB6", 0, npos, npos},
        {"double-byte needle", "ab" + kJing + kDong, kDong, 0, 4, 4},
        {"double-byte trail is not case folded", "\x81\x41", "\x81\x61", 0, npos, npos},
        {"case differs", "Set-Cookie: a", "set-cookie", 0, npos, 0},
        {"lone lead byte before ascii",
         "\x81"
         "\x30"
         "a",
         "0a", 0, 1, 1},
        {"text ends at NUL", Text("ab\0cd", 5), "cd", 0, npos, npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gbk_find(c.text, c.needle, c.from), c.exact);
        // In "trail a is no match", the case-insensitive search skips the 'a' inside kTrailA and
        // finds the 'A' at offset 3 (two bytes of kTrailA, then 'x').
        EXPECT_EQ(gbk_find_nocase(c.text, c.needle, c.from), c.nocase);
    }
    EXPECT_TRUE(gbk_contains("abc" + kJing, kJing));
    EXPECT_FALSE(gbk_contains(kTrailAt, "@"));
    EXPECT_TRUE(gbk_contains_nocase("USER-agent:", "User-Agent:"));
}

TEST(GbkFind, ReplaceAll) {
    // The '@' that is the trail byte of kTrailAt is left alone; only the two standalone '@' bytes
    // are replaced.
    EXPECT_EQ(gbk_replace_all("a@b@" + kTrailAt, "@", "#"), "a#b#" + kTrailAt);
    // Matches are replaced left to right and do not overlap: "aa" takes the first two bytes,
    // leaving one 'a'.
    EXPECT_EQ(gbk_replace_all("aaa", "aa", "b"), "ba");
    // An empty needle leaves the text unchanged, so the replacement is never inserted.
    EXPECT_EQ(gbk_replace_all("abc", "", "x"), "abc");
    EXPECT_EQ(gbk_replace_all("abc", "b", ""), "ac");
    EXPECT_EQ(gbk_replace_all_nocase("Set-Cookie: a\r\nSET-COOKIE: b\r\nset-cookie: c",
                                     "set-cookie", "Set-Cookie"),
              "Set-Cookie: a\r\nSet-Cookie: b\r\nSet-Cookie: c");
    EXPECT_EQ(gbk_replace_all_nocase(kTrailA + "a", "A", "b"), kTrailA + "b");
}

// The left marker is the first one found; the right marker is searched only after it. A missing
// marker on either side gives an empty result, the same as adjacent markers.
TEST(TextBetween, Cases) {
    struct Case {
        const char* name;
        Text text, left, right, expected;
    };
    const std::vector<Case> cases = {
        {"plain", "<b>hello</b>", "<b>", "</b>", "hello"},
        {"first left, next right after it", "x]a[one]b[two]", "[", "]", "one"},
        {"adjacent markers", "a[]b", "[", "]", ""},
        {"left missing", "abc", "[", "]", ""},
        {"right missing", "a[bc", "[", "]", ""},
        {"right only before left", "]a[b", "[", "]", ""},
        {"quote marker on the left", "name=\"beanpod\" x", "name=" + kYinhao, kYinhao, "beanpod"},
        {"quote marker within a longer marker", "{\"token\":\"T1\"}",
         kYinhao + "token" + kYinhao + ":" + kYinhao, kYinhao, "T1"},
        {"trail byte is no right marker", "<" + kTrailAt + "x@y", "<", "@", kTrailAt + "x"},
        {"trail byte is no left marker", kTrailAt + "a@b;", "@", ";", "b"},
        {"case-sensitive", "Set-Cookie: a=1;", "set-cookie:", ";", ""},
        {"gbk value", "[" + kJing + kDong + "]", "[", "]", kJing + kDong},
        {"text ends at NUL", Text("[a\0]", 4), "[", "]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_between(c.text, c.left, c.right), c.expected);
    }
}

// Only ASCII spaces and full-width space pairs are trimmed: tabs, CR and LF stay.
TEST(Trim, BothEndsOnlySpacesAndFullWidthSpaces) {
    EXPECT_EQ(trim("  a b  "), "a b");
    EXPECT_EQ(trim(kWide + " a" + kWide + "b " + kWide), "a" + kWide + "b");
    EXPECT_EQ(trim("\ta\r\n"), "\ta\r\n");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
    // B0 A1 is one character; the A1 after it is a broken lone byte, and the
    // two A1 bytes that end the text are not a full-width space.
    EXPECT_EQ(trim("\xB0\xA1\xA1"), "\xB0\xA1\xA1");
    // Here B0 A1 is one character and the following A1 A1 is a whole full-width space, so it is
    // trimmed.
    EXPECT_EQ(trim("\xB0\xA1" + kWide), "\xB0\xA1");
}

TEST(RemoveSpaces, Everywhere) {
    EXPECT_EQ(remove_spaces(" x = 1 ;" + kWide + "y=2"), "x=1;y=2");
    EXPECT_EQ(remove_spaces("a\tb\nc"), "a\tb\nc");
    // B0 A1 is read first, so the remaining A1 A1 is a full-width space and is removed.
    EXPECT_EQ(remove_spaces("\xB0\xA1\xA1\xA1"), "\xB0\xA1");
    // An ASCII space byte can never be a trail byte, but an A1 A1 pair can
    // straddle two characters.
    EXPECT_EQ(remove_spaces("\xB0\xA1\xA1\xB0"), "\xB0\xA1\xA1\xB0");
}

// Only one trailing separator is dropped: "a;;" keeps an empty last field. An empty text gives no
// fields, and an empty separator returns the whole text as one field.
TEST(Split, Rules) {
    using V = std::vector<Text>;
    EXPECT_EQ(split("", ";"), V{});
    EXPECT_EQ(split("a", ";"), V{"a"});
    EXPECT_EQ(split("a;b", ";"), (V{"a", "b"}));
    EXPECT_EQ(split("a;b;", ";"), (V{"a", "b"}));
    EXPECT_EQ(split("a;;b", ";"), (V{"a", "", "b"}));
    EXPECT_EQ(split(";a", ";"), (V{"", "a"}));
    EXPECT_EQ(split("a;;", ";"), (V{"a", ""}));
    EXPECT_EQ(split("a\r\nb\r\n", "\r\n"), (V{"a", "b"}));
    EXPECT_EQ(split("x" + kTrailAt + "y@z", "@"), (V{"x" + kTrailAt + "y", "z"}));
    EXPECT_EQ(split("abc", ""), V{"abc"});
}

TEST(AsciiLower, LeavesDoubleByteCharactersAlone) {
    EXPECT_EQ(ascii_lower("HTTP://A.Com/"), "http://a.com/");
    // The trail byte 0x41 ('A') belongs to the character 0x81 0x41 and is not lowered; only the
    // standalone 'Z' is.
    EXPECT_EQ(ascii_lower("\x81\x41Z"), "\x81\x41z");
}

// The parsing is atoi-like: leading spaces or tabs, an optional sign that must touch the digits
// ("- 1" gives 0), digits up to the first non-digit, and values out of range clamped to LLONG_MAX
// or LLONG_MIN.
TEST(LeadingInteger, LikeAtoi) {
    struct Case {
        const char* text;
        long long expected;
    };
    const Case cases[] = {
        {"123abc", 123},
        {"  -42", -42},
        {"\t+7", 7},
        {"", 0},
        {"abc", 0},
        {"- 1", 0},
        {"99999999999999999999", LLONG_MAX},
        {"-99999999999999999999", LLONG_MIN},
        {"-9223372036854775808", LLONG_MIN},
        {"9223372036854775807", LLONG_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leading_integer(c.text), c.expected);
    }
}

}  // namespace
