// Hostile input for JsonDoc::parse: every text ends in a clear result, loses
// nothing that was well-formed, and never crashes or hangs.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "script/json_doc.h"
#include "script/json_reader.h"

namespace beanpod::script {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

struct HostileCase {
    const char* name;
    std::string text;
    bool ok;
    std::string root_text;  // get_text of the root afterwards, when ok
};

// What a successful parse wrote must read back to the same tree.
void expect_stable_round_trip(const JsonDoc& doc, const std::string& label) {
    Text json = doc.to_json();
    if (json == "null") {
        return;  // a non-finite root number has no JSON form
    }
    JsonDoc again;
    ASSERT_TRUE(again.parse(json)) << label;
    EXPECT_EQ(again.to_json(), json) << label;
}

// Invalid GBK (a lone lead byte right before an escaped character) is written
// as "?", so a random text may lose that byte once; its JSON text must then
// be stable.
void expect_round_trip_settles(const JsonDoc& doc, const std::string& label) {
    Text json = doc.to_json();
    if (json == "null") {
        return;
    }
    JsonDoc again;
    ASSERT_TRUE(again.parse(json)) << label;
    expect_stable_round_trip(again, label);
}

TEST(JsonParseHostileTest, TableOfHostileTexts) {
    const HostileCase cases[] = {
        // Truncated and unbalanced texts.
        {"open object", "{", false, ""},
        {"open array", "[1, 2", false, ""},
        {"open string", "\"abc", false, ""},
        {"open escape", "\"abc\\", false, ""},
        {"open member", "{\"a\":", false, ""},
        {"closer only", "]", false, ""},
        {"mismatched closers", "[1}", false, ""},
        // Bad escapes.
        {"short \\u", "\"\\u12\"", false, ""},
        {"non-hex \\u", "\"\\uZZZZ\"", false, ""},
        {"short \\x", "\"\\x4\"", false, ""},
        {"bare \\x", "\"\\x\"", false, ""},
        {"octal escape", "\"\\7\"", false, ""},
        {"\\0 then digit", "\"\\01\"", false, ""},
        {"bad second half of a pair", "\"\\ud83d\\uZZZZ\"", false, ""},
        {"lone high surrogate at end", "\"a\\ud800\"", true, "a?"},
        {"two high surrogates", "\"\\ud800\\ud800\"", true, "??"},
        {"reversed pair", "\"\\udc00\\ud800\"", true, "??"},
        // Numbers beyond a double.
        {"huge exponent", "1e999", true, "Infinity"},
        {"huge negative", "-1e999", true, "-Infinity"},
        {"tiny exponent", "1e-999", true, "0"},
        {"400 digits", "1" + repeat("0", 400), true, "Infinity"},
        {"400 fraction zeros", "0." + repeat("0", 400) + "1", true, "0"},
        {"huge exponent digits", "1e" + repeat("9", 10000), true, "Infinity"},
        {"huge hex", "0x" + repeat("F", 300), true, "Infinity"},
        {"long mantissa", "1." + repeat("3", 5000), true, "1.333333333333"},
        // NUL bytes: a text ends at its first NUL.
        {"NUL after value", std::string("[1]\0garbage", 11), true, "1"},
        {"NUL inside array", std::string("[1,\0 2]", 7), false, ""},
        {"NUL inside string", std::string("\"ab\0cd\"", 7), false, ""},
        {"NUL first", std::string("\0[1]", 4), false, ""},
        // GBK inside strings: a trail byte 0x5C is not an escape, and a lead
        // byte without a trail byte does not swallow the closing quote.
        {"trail byte 0x5C before quote", "\"\x81\x5C\"", true, "\x81\x5C"},
        {"trail byte 0x5C in single quotes", "'\xD5\x5C'", true, "\xD5\x5C"},
        {"trail byte 0x5C then escape", "\"\x81\x5C\\n\"", true, "\x81\x5C\n"},
        {"lone lead byte before quote", "\"a\x81\"", true, "a\x81"},
        {"lone lead byte at end", "\"a\x81", false, ""},
        {"lone lead byte before 0xFF", "\"\x81\xFF\"", true, "\x81\xFF"},
        {"escaped GBK character", "\"\\\xB1\x5C\"", true, "\xB1\x5C"},
        {"0xFF and 0x80 bytes", "\"\xFF\x80\"", true, "\xFF\x80"},
        {"GBK name with trail 0x5C", "{\x81\x5C: 1}", true, "[object Object]"},
        // Raw control characters.
        {"raw line feed in string", "\"a\nb\"", false, ""},
        {"raw tab and bell in string", "\"a\t\x07\"", true, "a\t\x07"},
        // Other garbage.
        {"unterminated comment", "[1] /* x", false, ""},
        {"comment only", "// nothing", false, ""},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF{}", false, ""},
        {"script", "{a: alert(1)}", false, ""},
        {"assignment", "a = 1", false, ""},
        {"getter", "{get a() { return 1 }}", false, ""},
        {"__proto__ is just a name", "{\"__proto__\": {\"x\": 1}}", true, "[object Object]"},
    };
    for (const HostileCase& c : cases) {
        JsonDoc doc;
        EXPECT_EQ(doc.parse(c.text), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(doc.get_text(""), c.root_text) << c.name;
            expect_stable_round_trip(doc, c.name);
        } else {
            EXPECT_EQ(doc.to_json(), "null") << c.name;
        }
    }
}

TEST(JsonParseHostileTest, LoneLeadByteNeverPairsWithAnEscapeInOutput) {
    JsonDoc doc;
    ASSERT_TRUE(doc.parse("[\"a\x81\t\", \"b\x81\", \"c\x81\x07\"]"));
    EXPECT_EQ(doc.get_text("[0]"), "a\x81\t");
    EXPECT_EQ(doc.to_json(), "[\"a?\\t\",\"b\x81\",\"c?\\u0007\"]");
    doc.set_member("[3]", "d\x81\"e");
    EXPECT_EQ(doc.get_text("[3]", true), "\"d?\\\"e\"");
    expect_stable_round_trip(doc, "lone lead");
}

TEST(JsonParseHostileTest, DeepNestingEndsInFalseAtTheLimit) {
    const std::size_t limit = static_cast<std::size_t>(kMaxJsonDepth);
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {repeat("[", 100000), false},
        {repeat("[", 100000) + repeat("]", 100000), false},
        {repeat("{\"a\":", 100000) + "1" + repeat("}", 100000), false},
        {repeat("[{a:", 60000), false},
        {repeat("[", limit) + repeat("]", limit), true},
        {repeat("[", limit + 1) + repeat("]", limit + 1), false},
        {repeat("{a:", limit) + "1" + repeat("}", limit), true},
    };
    for (const Case& c : cases) {
        JsonDoc doc;
        EXPECT_EQ(doc.parse(c.text), c.ok) << c.text.substr(0, 12) << " x" << c.text.size();
        if (c.ok) {
            expect_stable_round_trip(doc, "deep");
        }
    }
    JsonDoc doc;
    ASSERT_TRUE(doc.parse(repeat("{a:", limit) + "7" + repeat("}", limit)));
    std::string path = "a" + repeat(".a", limit - 1);
    EXPECT_EQ(doc.get_text(path), "7");
}

TEST(JsonParseHostileTest, LargeButWellFormedInputLosesNothing) {
    std::string long_string = repeat("\xBE\xA9x\\\\", 250000);  // 1 MB with GBK and escapes
    JsonDoc doc;
    ASSERT_TRUE(doc.parse("{\"s\":\"" + long_string + "\"}"));
    EXPECT_EQ(doc.get_text("s").size(), 1000000u);
    EXPECT_EQ(doc.get_text("s").substr(0, 8), "\xBE\xA9x\\\xBE\xA9x\\");

    std::string many = "[" + repeat("{\"a\":[1,2,{\"b\":\"c\"}]},", 100000) + "0]";
    ASSERT_TRUE(doc.parse(many));
    EXPECT_EQ(doc.count(""), 100001);
    EXPECT_EQ(doc.get_text("[99999].a[2].b"), "c");
}

// Every proper prefix of a document that closes only at its last byte is
// incomplete, and must fail cleanly.
TEST(JsonParseHostileTest, EveryTruncationOfADocumentFails) {
    const std::string full =
        "{\"a\":[1,-2.5e+3,\"x\\u4eac\\ud83d\\ude00y\",{'b':null,c:true}],/*c*/"
        "\"d\":'\xBE\xA9\x81\x5C',e:0x1F,}";
    ASSERT_TRUE(JsonDoc().parse(full));
    for (std::size_t length = 0; length < full.size(); ++length) {
        JsonDoc doc;
        EXPECT_FALSE(doc.parse(full.substr(0, length))) << length;
        EXPECT_EQ(doc.to_json(), "null") << length;
    }
}

// Random bytes and random mutations of a valid document: whatever parses
// reads back the same from its own JSON text; nothing crashes.
TEST(JsonParseHostileTest, RandomMutationsParseOrFailCleanly) {
    const std::string seed_text =
        "{\"list\":[{\"id\":\"3\",\"shopid\":\"1000001\",\"prize\":"
        "\"\\u4eac\\u8c46\\u30105\\u3011\"},"
        "[true,false,null,1e5,-0.25,0x10],'\xBE\xA9\x81\x5C'],k:{\"\":\"\\\"\\\\\\/"
        "\\b\\f\\n\\r\\t\"}}";
    std::mt19937 random(20180501);
    const char alphabet[] = "{}[]:,\"'\\/*-+.0123456789eExuUabcdnlrtf \n\x81\x5C\xBE\xA9\xFF";
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = seed_text;
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
                case 0:
                    text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
                    break;
                case 1:
                    if (at < text.size()) text.erase(at, 1);
                    break;
                default:
                    if (at < text.size()) text[at] = static_cast<char>(random() % 256);
                    break;
            }
        }
        JsonDoc doc;
        if (doc.parse(text)) {
            ++parsed;
            expect_round_trip_settles(doc, text);
            doc.get_text("list[0].prize");
            doc.count("list");
        } else {
            EXPECT_EQ(doc.to_json(), "null") << text;
        }
    }
    EXPECT_GT(parsed, 0);  // the mutations did reach the successful paths
}

}  // namespace
}  // namespace beanpod::script
