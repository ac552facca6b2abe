// JsonDoc: reading replies by path, the text forms of values, editing, and
// the sharing of copies.

#include "script/json_doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/charset.h"

namespace beanpod::script {
namespace {

// GBK text from a UTF-8 literal of this source file.
Text gbk(std::string_view utf8) { return text::utf8_to_gbk(utf8); }

// Parses text into a fresh document and records a test failure that names the text when parse
// reports false. The document is returned either way, so a failed parse still yields a document
// whose reads come back empty.
JsonDoc parsed(std::string_view text) {
    JsonDoc doc;
    EXPECT_TRUE(doc.parse(text)) << text;
    return doc;
}

// Records in the form of the packaged shop list: ASCII only, every value a
// string, non-ASCII characters as \u escapes.
constexpr std::string_view kShopList =
    R"([{"id":"3","dateline":"1525104000","shopid":"1000001","prize":"\u4eac\u8c46\u30105\u3011","gifttype":"0","status":"0"},)"
    R"({"id":"7","dateline":"1525190400","shopid":"52","prize":"\u4eac\u8c46\u30105\u3011\u4e1c\u5238\u3010100-5\u3011","gifttype":"0","status":"0"},)"
    R"({"id":"20607","dateline":"1527724800","shopid":"1234567890","prize":"","gifttype":"0","status":"0"}])";

// Index paths start at the root array with "[n]". An index past the end (3 of 3 records here)
// reads as the empty string instead of failing.
TEST(JsonDocTest, ReadsThePackagedShopListByIndexPaths) {
    JsonDoc doc = parsed(kShopList);
    // An empty path names the root itself, so count("") is the number of records in the top array.
    EXPECT_EQ(doc.count(""), 3);
    EXPECT_EQ(doc.get_text("[0].shopid"), "1000001");
    EXPECT_EQ(doc.get_text("[0].prize"), gbk("京豆【5】"));
    EXPECT_EQ(doc.get_text("[1].prize"), gbk("京豆【5】东券【100-5】"));
    EXPECT_EQ(doc.get_text("[2].dateline"), "1527724800");
    EXPECT_EQ(doc.get_text("[3].shopid"), "");
    // An empty string value still reports kString, which tells it apart from an absent path;
    // get_text alone gives "" for both.
    EXPECT_EQ(doc.type_of("[2].prize"), JsonDoc::kString);
}

// get_text gives a value's text form. Null, absent and empty arrays read as "". Arrays join their
// elements with commas, flattening nested arrays, so [2,[3]] adds "2,3" and a null element leaves
// an empty slot. Objects read as "[object Object]". Numbers keep at most 13 significant digits, so
// 12345678901234 becomes 1.234567890123e+13 and 0.30000000000000004 becomes 0.3.
TEST(JsonDocTest, GetTextOfEachKindOfValue) {
    JsonDoc doc = parsed(R"({
        "nothing": null, "empty": [], "pair": ["a", "b"], "mixed": [1, null, "x", [2, [3]], true, 12.5, {}],
        "stamp": 1526285832, "stampText": "1526285832", "big": 12345678901234, "half": 12.5,
        "sum": 0.30000000000000004, "yes": true, "no": false, "obj": {"k": 1},
        "data": {"shopInfo": {"venderId": 9876}}, "giftList": [{"activityId": "a1"}, {"activityId": "a2"}],
        "neg": -0.5, "tiny": 1e-7, "zeros": 100.000})");
    struct Case {
        const char* path;
        const char* text;
    };
    // A bare bracket index is read as a number, so [01] is index 1, and a quoted "1" also works. A
    // quoted "01" is not canonical and misses. Every malformed path names nothing rather than
    // matching part of the way: empty steps, spaces, negative or overflowing indexes, and unclosed
    // quotes.
    const Case cases[] = {
        {"missing", ""},
        {"nothing", ""},
        {"empty", ""},
        {"pair", "a,b"},
        {"mixed", "1,,x,2,3,true,12.5,[object Object]"},
        {"stamp", "1526285832"},
        {"stampText", "1526285832"},
        {"big", "1.234567890123e+13"},
        {"half", "12.5"},
        {"sum", "0.3"},
        {"neg", "-0.5"},
        {"tiny", "1e-07"},
        {"zeros", "100"},
        {"yes", "true"},
        {"no", "false"},
        {"obj", "[object Object]"},
        {"data.shopInfo.venderId", "9876"},
        {"giftList[1].activityId", "a2"},
        {"giftList[01].activityId", "a2"},
        {"giftList[\"1\"].activityId", "a2"},
        {"data[\"shopInfo\"]['venderId']", "9876"},
        {"giftList[2].activityId", ""},
        {"pair[0]", "a"},
        {"pair[0].length", ""},  // a step into a string names nothing
        {"stampText.x", ""},
        {"nothing.x", ""},
        {"giftList.activityId", ""},          // a name step on an array
        {"giftList[\"01\"].activityId", ""},  // not a canonical index
        // Malformed paths name nothing.
        {".stamp", ""},
        {"data..shopInfo", ""},
        {"data.", ""},
        {"data.shopInfo.", ""},
        {"giftList[", ""},
        {"giftList[x]", ""},
        {"giftList[-1]", ""},
        {"giftList[ 0 ].activityId", ""},
        {"giftList.[0]", ""},
        {"giftList[0]activityId", ""},
        {"1abc", ""},
        {"da ta", ""},
        {"data[\"shopInfo]", ""},
        {"giftList[99999999999999999999999].activityId", ""},
    };
    // The path is streamed into the failure message, so a mismatch shows which case broke.
    for (const Case& c : cases) {
        EXPECT_EQ(doc.get_text(c.path), c.text) << c.path;
    }
}

TEST(JsonDocTest, GetTextAsJsonWritesWhatJsonStringifyWrites) {
    JsonDoc doc =
        parsed(gbk(R"({ "z" : 1, "a" : [ true , null , "x" ], 'q': 'say "hi"\\', )"
                   R"("ctl": "\u0001\b\t\n\f\r\u001f\u007f", "cn": "京豆\u4e1c", )"
                   R"("nums": [1e21, 1e-7, 0.1, 123456789012345680000, -0, 2.5e+300] })"));
    EXPECT_EQ(doc.to_json(), gbk(R"({"z":1,"a":[true,null,"x"],"q":"say \"hi\"\\",)"
                                 R"("ctl":"\u0001\b\t\n\f\r\u001f\u007f","cn":"京豆东",)"
                                 R"("nums":[1e+21,1e-7,0.1,123456789012345680000,0,2.5e+300]})"));
    // With the flag set, get_text returns the value's JSON text instead of its text form. A
    // missing path still gives "", not "null".
    EXPECT_EQ(doc.get_text("a", true), "[true,null,\"x\"]");
    EXPECT_EQ(doc.get_text("z", true), "1");
    EXPECT_EQ(doc.get_text("a[1]", true), "null");
    EXPECT_EQ(doc.get_text("missing", true), "");
    // get_member_json returns the member's JSON text with its quotes, and "" when the member is
    // missing.
    EXPECT_EQ(doc.get_member_json("cn"), gbk("\"京豆东\""));
    EXPECT_EQ(doc.get_member_json("missing"), "");
}

// count is an array's length or an object's member count. Strings, numbers, null and booleans all
// count as zero.
TEST(JsonDocTest, CountOfArraysObjectsAndEverythingElse) {
    struct Case {
        const char* text;
        int count;
    };
    const Case cases[] = {
        {R"({})", 0},
        {R"({"data": []})", 0},
        {R"({"data": [1, 2, 3]})", 3},
        {R"({"data": {"a": 1, "b": 2, "c": 3}})", 3},
        {R"({"data": "abc"})", 0},
        {R"({"data": 12})", 0},
        {R"({"data": null})", 0},
        {R"({"data": true})", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsed(c.text).count("data"), c.count) << c.text;
    }
    EXPECT_EQ(parsed(R"({"a":1,"b":2})").count(""), 2);
}

// A text that is null, empty or blank fails and leaves a null root. Any content after the single
// value, other than whitespace, fails the whole parse instead of keeping the leading value.
// Comments of both kinds and full-width spaces count as whitespace between tokens.
TEST(JsonDocTest, ParseResultAndRootForEachText) {
    struct Case {
        std::string text;
        bool ok;
        const char* json;  // to_json afterwards
    };
    const Case cases[] = {
        {"null", false, "null"},
        {"", false, "null"},
        {"   ", false, "null"},
        {"0", true, "0"},
        {"false", true, "false"},
        {"''", true, "\"\""},
        {"\"\"", true, "\"\""},
        {"{\"a\":1} x", false, "null"},
        {"{\"a\":1}{}", false, "null"},
        {"{\"a\":1};", false, "null"},
        {"[1] ]", false, "null"},
        {" \r\n\t[1] \n", true, "[1]"},
        {"[1] // done\n", true, "[1]"},
        {"/* head */ {a: /* mid */ 1}", true, "{\"a\":1}"},
        {"\xA1\xA1{a:1}\xA1\xA1", true, "{\"a\":1}"},  // full-width spaces around
    };
    for (const Case& c : cases) {
        // Each case gets a new document, so no case can inherit a root from the one before.
        JsonDoc doc;
        EXPECT_EQ(doc.parse(c.text), c.ok) << c.text;
        EXPECT_EQ(doc.to_json(), c.json) << c.text;
    }
}

// A failed parse discards the previous good root instead of keeping it. Every reader then answers
// as for a null root.
TEST(JsonDocTest, FailedParseLeavesEveryReadEmpty) {
    JsonDoc doc = parsed(R"({"a": {"b": [1]}})");
    EXPECT_FALSE(doc.parse(R"({"a": {"b": [1]}} trailing)"));
    EXPECT_EQ(doc.get_text("a.b"), "");
    // As JSON the null root writes "null", while get_text of the same root without the flag gives
    // "".
    EXPECT_EQ(doc.get_text("", true), "null");
    EXPECT_EQ(doc.count(""), 0);
    EXPECT_EQ(doc.type_of(""), JsonDoc::kAbsent);
    EXPECT_EQ(doc.get_number("a.b[0]"), 0);
    EXPECT_FALSE(doc.has_member("a"));
    // Edits that need an object root do nothing on a null root.
    doc.set_member("a", "x");
    EXPECT_EQ(doc.to_json(), "null");
}

// Members that only the first text had are gone afterwards, so a parse replaces the root rather
// than merging into it.
TEST(JsonDocTest, SecondParseReplacesTheFirstRootEntirely) {
    JsonDoc doc = parsed(R"({"first": 1, "both": 1})");
    ASSERT_TRUE(doc.parse(R"({"both": 2})"));
    EXPECT_EQ(doc.get_text("first"), "");
    EXPECT_EQ(doc.get_text("both"), "2");
    EXPECT_EQ(doc.to_json(), R"({"both":2})");
}

// The parser also takes object-literal notation. Names may be unquoted identifiers, including $, _
// and reserved words. Numeric names are normalized to their number text, so 0x10 becomes "16" and
// 1.50 becomes "1.5". One trailing comma is allowed, as are hex numbers, a leading + and a leading
// or trailing dot. Strings accept the \v, \0 and \x escapes, keep the character of an unknown
// escape, and drop a backslash before a line break, CRLF included. A repeated name keeps its last
// value in its first place.
TEST(JsonDocTest, AcceptsObjectLiteralNotationOfScriptPages) {
    struct Case {
        std::string text;
        const char* json;
    };
    const Case cases[] = {
        {"{pagination:{pages:5,total:'97'}}", R"({"pagination":{"pages":5,"total":"97"}})"},
        {"{'a':'it\\'s', \"b\": 'say \"x\"'}", R"({"a":"it's","b":"say \"x\""})"},
        {"{$x_1: 1, _y: 2, true: 3, null: 4}", R"({"$x_1":1,"_y":2,"true":3,"null":4})"},
        {"{1: 'a', 0x10: 'b', 1.50: 'c'}", R"({"1":"a","16":"b","1.5":"c"})"},
        {"[1, 2, ]", "[1,2]"},
        {"{a: 1, }", R"({"a":1})"},
        {"[0x1F, 0XfF, +3, .5, 5., -0.25e1]", "[31,255,3,0.5,5,-2.5]"},
        {"['\\v\\0\\x41\\q\\/', \"a\\\nb\", \"a\\\r\nb\"]", R"(["\u000b\u0000Aq/","ab","ab"])"},
        {"[\"tab\there\"]", R"(["tab\there"])"},
        {"{a: 1, a: 2, b: 3}", R"({"a":2,"b":3})"},
        {gbk("{店铺: '京东', 名称2: 1}"), nullptr},
    };
    // ASSERT stops at the first literal that fails to parse, because the JSON check after it would
    // only add noise.
    for (const Case& c : cases) {
        JsonDoc doc;
        ASSERT_TRUE(doc.parse(c.text)) << c.text;
        // The GBK-named case has no expected JSON. Its reads are checked separately below.
        if (c.json != nullptr) {
            EXPECT_EQ(doc.to_json(), c.json) << c.text;
        }
    }
    // Unquoted names may be GBK characters followed by digits, and path lookups accept the same
    // names.
    JsonDoc chinese = parsed(gbk("{店铺: '京东', 名称2: 1}"));
    EXPECT_EQ(chinese.get_text(gbk("店铺")), gbk("京东"));
    EXPECT_EQ(chinese.get_text(gbk("名称2")), "1");

    // GBK trail bytes "[", "\\" and "]" inside names are not path syntax.
    JsonDoc trails = parsed("{a: {\x81\x5B: 'open', \x81\x5C: 'slash', \x81\x5D: ['close']}}");
    EXPECT_EQ(trails.get_text("a.\x81\x5B"), "open");
    EXPECT_EQ(trails.get_text("a.\x81\x5C"), "slash");
    EXPECT_EQ(trails.get_text("a.\x81\x5D[0]"), "close");
    EXPECT_EQ(trails.get_text("a[\"\x81\x5B\"]"), "open");
    EXPECT_EQ(trails.get_text("a['\x81\x5C']"), "slash");
    // A plain backslash sequence inside a quoted step does not match the member whose trail byte
    // is a backslash, so it names nothing.
    EXPECT_EQ(trails.get_text("a['\\x']"), "");
}

TEST(JsonDocTest, RejectsWhatIsNotADataLiteral) {
    const std::string texts[] = {
        "[1,,2]",
        "[,]",
        "{,}",
        "[1,2,,]",
        "{a:1,,}",
        "undefined",
        "NaN",
        "Infinity",
        "-Infinity",
        "{a: b}",
        "{a: undefined}",
        "function(){}",
        "(function(){return 1})()",
        "new Date()",
        "[alert(1)]",
        "012",
        "[08]",
        "'\\1'",
        "'\\012'",
        "\"\\u{41}\"",
        "{a 1}",
        "{a:1 b:2}",
        "{\"a\":}",
        "{:1}",
        "[1 2]",
        "'a\nb'",
        "\"a\rb\"",
        "tru",
        "truex",
        "nul",
        "--1",
        "-",
        "+",
        ".",
        "1e",
        "1e+",
        "0x",
        "0x1G",
        "12abc",
        "1.2.3",
        "{a:1}}",
        "[[1]",
        "/* open",
        "/",
        "{a-b: 1}",
        "\"open",
        "'open",
        "{\"a\":1",
        "{-a: 1}",
        "(1)",
    };
    for (const std::string& text : texts) {
        JsonDoc doc;
        // Every refusal must also leave the root null.
        EXPECT_FALSE(doc.parse(text)) << text;
        EXPECT_EQ(doc.to_json(), "null") << text;
    }
}

TEST(JsonDocTest, UnicodeEscapesBecomeGbk) {
    struct Case {
        const char* text;
        std::string value;
    };
    const Case cases[] = {
        {R"("\u4eac\u8c46")", gbk("京豆")},
        {R"("\u4EAC")", gbk("京")},
        {R"("\u0041\x42")", "AB"},
        {R"("\u00e9")", gbk("é")},
        {R"("\uac00")", "?"},          // Hangul has no GBK form
        {R"("\ud83d\ude00!")", "?!"},  // a pair joined, outside GBK
        {R"("\ud83d!")", "?!"},        // lone high surrogate
        {R"("\ude00!")", "?!"},        // lone low surrogate
        {R"("\ud83d\u4eac")", "?" + gbk("京")},
        {R"("a\u0000b")", std::string("a\0b", 3)},
        {R"("\u3000")", "\xA1\xA1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsed(c.text).get_text(""), c.value) << c.text;
    }
}

// The type codes seen here are 0 for null, missing or malformed paths, 1 for both booleans, 2 for
// numbers, 4 for objects, 5 for arrays and 6 for strings. The root of this text is an object, so
// it reports 4.
TEST(JsonDocTest, TypeOfCodes) {
    JsonDoc doc = parsed(
        R"({"arr": [], "obj": {}, "str": "", "num": 0, "t": true, "f": false, "nul": null})");
    struct Case {
        const char* path;
        int code;
    };
    const Case cases[] = {
        {"arr", 5}, {"obj", 4},     {"str", 6}, {"num", 2},    {"t", 1},    {"f", 1},
        {"nul", 0}, {"missing", 0}, {"", 4},    {"arr[0]", 0}, {"a..b", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc.type_of(c.path), c.code) << c.path;
    }
}

// member_names clears the output vector first, so "stale" disappears. It fills the vector in
// insertion order, not sorted order, and returns the count.
TEST(JsonDocTest, MemberNamesInInsertionOrder) {
    JsonDoc doc = parsed(
        R"({"b": 1, "a": {"x": 1, "toJSONString": 2, "p,q": 3, "": 4}, "list": [7, 8, 9], "s": "str"})");
    std::vector<Text> names = {"stale"};
    EXPECT_EQ(doc.member_names(names, ""), 4);
    EXPECT_EQ(names, (std::vector<Text>{"b", "a", "list", "s"}));
    // Names are returned whole, whatever characters they hold.
    EXPECT_EQ(doc.member_names(names, "a"), 4);
    EXPECT_EQ(names, (std::vector<Text>{"x", "toJSONString", "p,q", ""}));
    // For an array the names are its indexes as text. A string or a missing path gives 0 and an
    // empty vector.
    EXPECT_EQ(doc.member_names(names, "list"), 3);
    EXPECT_EQ(names, (std::vector<Text>{"0", "1", "2"}));
    EXPECT_EQ(doc.member_names(names, "s"), 0);
    EXPECT_TRUE(names.empty());
    names = {"stale"};
    EXPECT_EQ(doc.member_names(names, "missing"), 0);
    EXPECT_TRUE(names.empty());
}

// copy() shares one tree, so a clear or an edit through either document is seen by the other.
// clear() leaves an empty object root, not null.
TEST(JsonDocTest, CopySharesTheTreeUntilOneParses) {
    JsonDoc first = parsed(R"({"a": 1})");
    JsonDoc second = first.copy();
    first.clear();
    EXPECT_EQ(second.to_json(), "{}");
    second.set_member("b", "x");
    EXPECT_EQ(first.get_text("b"), "x");
    second.push("1", "list", true);
    EXPECT_EQ(first.get_text("list", true), "[1]");

    // A parse starts a fresh tree; the sharer keeps the old one.
    ASSERT_TRUE(first.parse(R"({"c": 3})"));
    EXPECT_EQ(second.to_json(), R"({"b":"x","list":[1]})");
    first.set_member("d", "4");
    EXPECT_EQ(second.get_text("d"), "");

    // The tree outlives the document it came from.
    JsonDoc third = parsed("[1, 2]");
    JsonDoc fourth = third.copy();
    third = JsonDoc();
    EXPECT_EQ(fourth.to_json(), "[1,2]");
}

// After a move, the source holds no tree at all. to_json gives "" rather than "null", every edit
// is ignored, and a copy of it is equally empty. A parse gives it a fresh tree without touching
// the taker.
TEST(JsonDocTest, MovedFromDocumentReadsEmptyAndIgnoresEdits) {
    JsonDoc moved = parsed(R"({"a": [1]})");
    JsonDoc taker = std::move(moved);
    EXPECT_EQ(taker.get_text("a[0]"), "1");
    moved.set_member("b", "x");
    moved.push("x");
    moved.set_element(0, "x");
    moved.remove_element(0);
    moved.delete_member("a");
    moved.reset_as(JsonDoc::kArray);
    moved.set_root("x");
    moved.clear();
    EXPECT_EQ(moved.to_json(), "");
    EXPECT_EQ(moved.get_text("a[0]"), "");
    EXPECT_EQ(moved.count(""), 0);
    EXPECT_EQ(moved.copy().to_json(), "");
    ASSERT_TRUE(moved.parse("[2]"));
    EXPECT_EQ(moved.to_json(), "[2]");
    EXPECT_EQ(taker.to_json(), R"({"a":[1]})");
}

// get_object returns a deep copy of the value at a path. Replacing a member in the copy and
// pushing into the original each stay on their own side.
TEST(JsonDocTest, GetObjectIsADeepIndependentCopy) {
    JsonDoc doc = parsed(R"({"data": {"list": [1, {"k": "v"}]}, "n": 1e999})");
    JsonDoc part = doc.get_object("data");
    EXPECT_EQ(part.to_json(), R"({"list":[1,{"k":"v"}]})");
    part.set_member("list", "gone");
    doc.push("2", "data.list", true);
    EXPECT_EQ(part.to_json(), R"({"list":"gone"})");
    EXPECT_EQ(doc.get_text("data.list", true), R"([1,{"k":"v"},2])");

    // get_element_object and get_element_text index the array found at a path. A negative index
    // reads as "".
    JsonDoc element = doc.get_element_object(1, "data.list");
    EXPECT_EQ(element.get_text("k"), "v");
    EXPECT_EQ(doc.get_element_text(1, "data.list", true), R"({"k":"v"})");
    EXPECT_EQ(doc.get_element_text(0, "data.list"), "1");
    EXPECT_EQ(doc.get_element_text(-1, "data.list"), "");

    // Absent values and values without JSON form give a document whose parse failed.
    std::vector<JsonDoc> absent;
    absent.push_back(doc.get_object("missing"));
    absent.push_back(doc.get_element_object(9, "data.list"));
    absent.push_back(doc.get_object("n"));
    for (const JsonDoc& part : absent) {
        EXPECT_EQ(part.to_json(), "null");
        EXPECT_EQ(part.type_of(""), JsonDoc::kAbsent);
    }
}

// push appends to an array at a path. A string or absent member of an existing object becomes a
// one-element array. A missing parent container makes push do nothing. With the literal flag the
// text is parsed and a bad literal is dropped; without it, JSON-looking text is pushed as a
// string.
TEST(JsonDocTest, PushAppendsAndReplacesNonArrays) {
    JsonDoc doc = parsed(R"({"s": "text", "arr": [1], "obj": {}})");
    doc.push("x", "s");
    EXPECT_EQ(doc.get_text("s", true), R"(["x"])");
    doc.push("{\"a\":1}", "arr", true);
    doc.push("{\"a\":1}", "arr");
    EXPECT_EQ(doc.get_text("arr", true), R"([1,{"a":1},"{\"a\":1}"])");
    doc.push("y", "obj.new");
    EXPECT_EQ(doc.get_text("obj", true), R"({"new":["y"]})");
    doc.push("z", "missing.deeper");  // no container: nothing happens
    EXPECT_FALSE(doc.has_member("missing"));
    doc.push("[1,,]", "arr", true);  // a bad literal: nothing happens
    EXPECT_EQ(doc.count("arr"), 3);
    // The non-array rule also holds at the root: pushing at "" replaces the object root with
    // ["root"].
    doc.push("root");
    EXPECT_EQ(doc.to_json(), R"(["root"])");
    doc.push("2", "", true);
    EXPECT_EQ(doc.to_json(), R"(["root",2])");
}

// A default-constructed document takes set_member directly, unlike one whose parse failed. An
// empty text with the literal flag gives {}. An index path past the end pads the array with null.
// A bad literal or a missing parent is skipped. set_member_number keeps 13 significant digits and
// drops a non-finite number, so "inf" never appears.
TEST(JsonDocTest, SetMemberFormsAndKeys) {
    JsonDoc doc;
    doc.set_member("s", "{not a literal}");
    doc.set_member("lit", "{a:[1,'b']}", true);
    doc.set_member("empty", "", true);
    doc.set_member("lit.a[1]", "c");
    doc.set_member("lit.a[3]", "d");  // extends with a null hole
    doc.set_member("missing.x", "no");
    doc.set_member("bad", "[1,,2]", true);
    doc.set_member_literal("l", "[true, null]");
    doc.set_member_literal("l2", "nope");
    doc.set_member_number("n", 1526285832);
    doc.set_member_number("third", 1.0 / 3.0);
    doc.set_member_number("inf", 1.0 / 0.0);
    EXPECT_EQ(doc.to_json(), R"({"s":"{not a literal}","lit":{"a":[1,"c",null,"d"]},"empty":{},)"
                             R"("l":[true,null],"n":1526285832,"third":0.3333333333333})");
    // An empty member path replaces the whole root.
    doc.set_member("", "whole root");
    EXPECT_EQ(doc.to_json(), R"("whole root")");
}

// get_number returns numbers as they are. A string is read as a decimal number after trimming
// spaces, with a sign, an exponent or a leading dot allowed. Empty, partly numeric and hex strings
// give 0, as do booleans, arrays, objects, null and missing paths.
TEST(JsonDocTest, GetNumberOfNumbersAndNumericStrings) {
    JsonDoc doc =
        parsed(R"({"n": 12.5, "s": "1526285832", "sp": " -3.5e2 ", "e": "", "bad": "12abc",
        "hex": "0x1A", "t": true, "arr": [4], "obj": {}, "nul": null, "plus": "+7", "dot": ".5"})");
    struct Case {
        const char* path;
        double value;
    };
    const Case cases[] = {
        {"n", 12.5},    {"s", 1526285832}, {"sp", -350}, {"e", 0},   {"bad", 0},
        {"hex", 0},     {"t", 0},          {"arr", 0},   {"obj", 0}, {"nul", 0},
        {"missing", 0}, {"plus", 7},       {"dot", 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc.get_number(c.path), c.value) << c.path;
    }
}

// set_element past the end pads with null. A negative index or a bad literal is ignored, so index
// 1 stays null. remove_element shifts later elements down and ignores indexes out of range, while
// delete_member on an element leaves a null hole.
TEST(JsonDocTest, ElementAndMemberEdits) {
    JsonDoc doc;
    doc.reset_as(JsonDoc::kArray);
    EXPECT_EQ(doc.to_json(), "[]");
    doc.set_element(0, "a");
    doc.set_element(2, "{b:1}", true);
    doc.set_element(-1, "neg");
    doc.set_element(1, "[", true);
    EXPECT_EQ(doc.to_json(), R"(["a",null,{"b":1}])");
    doc.remove_element(0);
    doc.remove_element(5);
    doc.remove_element(-1);
    EXPECT_EQ(doc.to_json(), R"([null,{"b":1}])");
    doc.delete_member("[1].b");
    EXPECT_EQ(doc.to_json(), R"([null,{}])");
    doc.delete_member("[1]");  // deleting an element leaves a hole
    EXPECT_EQ(doc.to_json(), "[null,null]");

    // reset_as(0) also gives an empty object, like kObject.
    doc.reset_as(3);  // unknown codes change nothing
    EXPECT_EQ(doc.to_json(), "[null,null]");
    doc.reset_as(0);
    EXPECT_EQ(doc.to_json(), "{}");
    // has_member is true only for a present, non-null value. [1] exists, [1].x holds null and [2]
    // is past the end.
    doc.set_root("[1,{\"x\":null}]", true);
    EXPECT_TRUE(doc.has_member("[1]"));
    EXPECT_FALSE(doc.has_member("[1].x"));
    EXPECT_FALSE(doc.has_member("[2]"));
    doc.set_root("plain");
    EXPECT_EQ(doc.to_json(), "\"plain\"");
    // set_root with an unparsable literal keeps the previous root.
    doc.set_root("{", true);
    EXPECT_EQ(doc.to_json(), "\"plain\"");
    doc.reset_as(JsonDoc::kObject);
    doc.set_member("a", "1", true);
    doc.set_member("b", "2", true);
    doc.delete_member("a");
    doc.delete_member("zz");
    doc.delete_member("");
    EXPECT_EQ(doc.to_json(), R"({"b":2})");
    // On an object root the index becomes the member name "0", appended after the existing
    // members, and the path "[0]" reads it back.
    doc.set_element(0, "z");  // an index on an object names the member "0"
    EXPECT_EQ(doc.to_json(), R"({"b":2,"0":"z"})");
    EXPECT_EQ(doc.get_text("[0]"), "z");
}

// Large objects must keep insertion order and still find members by name after deletions and
// re-insertions. The repeated "k5" updates the value in its first place.
TEST(JsonDocTest, LargeObjectsKeepOrderAndFindMembersAfterEdits) {
    std::string text = "{";
    for (int i = 0; i < 10000; ++i) {
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    }
    text += ",\"k5\":\"again\"}";  // a repeated name keeps its first place
    JsonDoc doc = parsed(text);
    EXPECT_EQ(doc.count(""), 10000);
    EXPECT_EQ(doc.get_text("k9999"), "9999");
    EXPECT_EQ(doc.get_text("k5"), "again");
    // Deleting and re-adding a name moves it to the end, while setting an existing name such as k3
    // keeps its place. So after k0 leaves, k1 is first, k5 is at index 4 and k0 is last.
    doc.delete_member("k0");
    doc.set_member("k0", "last");
    doc.set_member("k3", "kept");
    std::vector<Text> names;
    ASSERT_EQ(doc.member_names(names), 10000);
    EXPECT_EQ(names.front(), "k1");
    EXPECT_EQ(names[4], "k5");
    EXPECT_EQ(names.back(), "k0");
    EXPECT_EQ(doc.get_text("k9999"), "9999");
    EXPECT_EQ(doc.get_text("k3"), "kept");
    // Every 997th member from k1 on is deleted in turn. Each deleted name must then read empty,
    // while the next name still finds its own value.
    for (int i = 1; i < 10000; i += 997) {
        doc.delete_member("k" + std::to_string(i));
        EXPECT_EQ(doc.get_text("k" + std::to_string(i)), "");
        EXPECT_EQ(doc.get_text("k" + std::to_string(i + 1)),
                  i + 1 == 3 ? "kept" : std::to_string(i + 1));
    }
}

}  // namespace
}  // namespace beanpod::script
