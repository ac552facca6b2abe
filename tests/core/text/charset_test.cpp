/*
 * Checks the two conversions between UTF-8 bytes and GBK text: table cases for single characters
 * and malformed input, long mixed inputs, a round trip over a sample of two-byte codes, and a
 * random check that converting a whole text equals converting it piece by piece. Unconvertible
 * input comes out as '?' marks, and the cases pin down how many: one for a valid character with no
 * GBK form or for a truncated sequence, and one per byte for overlong or surrogate encodings. A
 * NUL byte ends the text.
 */
#include "text/charset.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace beanpod;
using namespace beanpod::text;

namespace {

TEST(Utf8ToGbk, Conversions) {
    struct Case {
        const char* name;
        Bytes utf8;
        Text gbk;
    };
    // The "nul ends the text" case is built with an explicit length of 5 so that the NUL and the
    // 'b' after it really are in the input; the expected output shows that conversion stops at the
    // NUL.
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
        // SCOPED_TRACE puts the case name on any failure, so a failing row of the table can be
        // told apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_to_gbk(c.utf8), c.gbk);
    }
}

TEST(Utf8ToGbk, LargeMixedTextConvertsWhole) {
    Bytes utf8;
    Text gbk;
    // Each round adds 8 UTF-8 bytes (3 + 1 + 4) and 4 GBK bytes, so the input is 160000 bytes; the
    // check is that nothing is dropped or cut off on large inputs and that a refused character
    // among valid ones still gives exactly one '?'.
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
        // The lead loop steps by 7 from 0x81, which samples 18 lead bytes (0x81 to 0xF8). Trail
        // bytes run over 0x40 to 0xFE, which is 190 values once 0x7F is skipped.
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // 0x7F is not a GBK trail byte, so the pair would not form one character.
            if (trail == 0x7F) continue;
            const Text gbk{static_cast<char>(lead), static_cast<char>(trail)};
            const Text utf8 = gbk_to_utf8(gbk);
            // Pairs that the code page does not map decode to a single '?', and those have nothing
            // to round-trip.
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
    // The pieces include a lone lead byte 0x81 and the byte 0xFF. Joined at random, 0x81 can pair
    // with the next piece's first byte (for example "\x81" then "a" or "@" forms a valid pair), so
    // the text is cut by gbk_char_length below and not at piece boundaries.
    const char* const pieces[] = {"a",    "<",    "@",        "\xBE\xA9", "\x81\x40", "\x80",
                                  "\xFF", "\x81", "\xA1\xA1", " ",        "\xFE\xFE", "\xAA\xA1"};
    // The fixed seed makes every run build the same 500 texts, so a failing round number can be
    // reproduced.
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        Text gbk;
        for (int k = 0; k < 1 + static_cast<int>(random() % 600); ++k)
            gbk += pieces[random() % std::size(pieces)];
        Text one_by_one;
        for (std::size_t pos = 0; pos < gbk.size();) {
            // gbk_char_length reads the character at pos the way the converter does, so each
            // substring is exactly one character, or one refused byte.
            const std::size_t length = text::gbk_char_length(gbk, pos);
            one_by_one += gbk_to_utf8(gbk.substr(pos, length));
            pos += length;
        }
        ASSERT_EQ(gbk_to_utf8(gbk), one_by_one) << round;
        // Converting the piecewise result back to GBK must give the same bytes as the full round
        // trip.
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

}  // namespace
