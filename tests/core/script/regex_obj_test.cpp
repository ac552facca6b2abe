#include "script/regex_obj.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace beanpod::script {
namespace {

// GBK bytes of the Chinese texts used below.
const std::string kZhong = "\xD6\xD0";               // 中
const std::string kWen = "\xCE\xC4";                 // 文
const std::string kZi = "\xD7\xD6";                  // 字
const std::string kShop = "\xB5\xEA\xC6\xCC";        // 店铺
const std::string kQuoteMark = "#\xD2\xFD\xBA\xC5";  // #引号
// Two characters that differ only in a trail byte that is a letter in ASCII:
// 丄 is 81 41 ("A"), 乤 is 81 61 ("a").
const std::string kTrailUpperA = "\x81\x41";
const std::string kTrailLowerA = "\x81\x61";

const std::string kShopIndexPattern = "[^>]http[s]?:\\/\\/mall\\.jd\\.com\\/index-([0-9]+)\\.html";
const std::string kShopSignPattern =
    "[^>]http[s]?:\\/\\/mall\\.jd\\.com\\/shopSign-([0-9]+)\\.html";

std::vector<std::string> all_groups(const RegexObj& re, int group) {
    std::vector<std::string> out;
    for (int i = 1; i <= re.match_count(); ++i) out.push_back(re.submatch_text(i, group));
    return out;
}

std::vector<std::string> all_matches(const RegexObj& re) {
    std::vector<std::string> out;
    for (int i = 1; i <= re.match_count(); ++i) out.push_back(re.match_text(i));
    return out;
}

std::vector<std::ptrdiff_t> all_positions(const RegexObj& re) {
    std::vector<std::ptrdiff_t> out;
    for (int i = 1; i <= re.match_count(); ++i) {
        std::ptrdiff_t pos = -2;
        re.match_text(i, &pos);
        out.push_back(pos);
    }
    return out;
}

using Strings = std::vector<std::string>;

TEST(RegexObjShopLinks, SignInLinksAfterSpacesGiveTheirShopNumbersButNotAtTextStart) {
    const std::string text =
        "http://mall.jd.com/shopSign-1.html first\r\n"
        "see http://mall.jd.com/shopSign-1000004.html and https://mall.jd.com/shopSign-22.html\n"
        "<a href=\"x\">http://mall.jd.com/shopSign-7.html</a>" +
        kShop + " http://mall.jd.com/shopSign-333.html";
    RegexObj re;
    ASSERT_TRUE(re.create(kShopSignPattern, text));
    EXPECT_EQ(all_groups(re, 1), (Strings{"1000004", "22", "333"}));
    EXPECT_EQ(re.submatch_count(), 1);
}

TEST(RegexObjShopLinks, IndexLinksInAttributesUpperCaseAndAfterChinese) {
    const std::string text =
        "<a href=\"http://mall.jd.com/index-100.html\">x</a>"
        "<a href='https://mall.jd.com/index-100.html'>" +
        kShop + "HTTP://MALL.JD.COM/INDEX-2345.HTML " + "http://mallXjdXcom/index-9.html" + kZhong +
        "http://mall.jd.com/index-77.html";
    RegexObj re;
    ASSERT_TRUE(re.create(kShopIndexPattern, text));
    EXPECT_EQ(all_groups(re, 1), (Strings{"100", "100", "2345", "77"}));
    // The character before a link is a whole Chinese character, never half of one.
    EXPECT_EQ(re.match_text(3).substr(0, 3), kShop.substr(2) + "H");
    EXPECT_EQ(re.match_text(4).substr(0, 3), kZhong + "h");
}

TEST(RegexObjFlags, CaseGlobalAndMultiline) {
    RegexObj re;
    ASSERT_TRUE(re.create("shop", "SHOP Shop shop"));
    EXPECT_EQ(re.match_count(), 3);

    ASSERT_TRUE(re.create("shop", "SHOP Shop shop", /*case_sensitive=*/true));
    EXPECT_EQ(all_positions(re), (std::vector<std::ptrdiff_t>{10}));

    ASSERT_TRUE(re.create("o", "foo boo", false, true, /*global=*/false));
    EXPECT_EQ(re.match_count(), 1);
    EXPECT_EQ(re.replace("0"), "f0o boo");

    ASSERT_TRUE(re.create("^\\w+$", "one\r\ntwo\nthree"));
    EXPECT_EQ(all_matches(re), (Strings{"one", "two", "three"}));
    ASSERT_TRUE(re.create("^\\w+$", "one\r\ntwo", false, /*multiline=*/false));
    EXPECT_EQ(re.match_count(), 0);
    // Without multiline "$" is only the very end, not before a final newline.
    ASSERT_TRUE(re.create("a$", "a\n", false, false));
    EXPECT_EQ(re.match_count(), 0);
    ASSERT_TRUE(re.create("a$", "a\n"));
    EXPECT_EQ(re.match_count(), 1);
}

TEST(RegexObjFailures, PatternThatDoesNotCompileLeavesNothingToRead) {
    RegexObj re;
    ASSERT_TRUE(re.create("(a)", "a"));
    ASSERT_EQ(re.match_count(), 1);

    EXPECT_FALSE(re.create("(shop", "shop shop"));
    EXPECT_EQ(re.match_count(), 0);
    EXPECT_EQ(re.submatch_count(), 0);
    EXPECT_EQ(re.match_text(1), "");
    EXPECT_EQ(re.submatch_text(1, 1), "");
    EXPECT_EQ(re.replace("x"), "");
    // The pattern as it was given is still there to be shown.
    EXPECT_EQ(re.pattern_text(), "(shop");
}

TEST(RegexObjReads, OutOfRangeIndicesGiveEmptyTextAndNoPosition) {
    RegexObj re;
    EXPECT_EQ(re.pattern_text(), "");
    EXPECT_EQ(re.match_count(), 0);
    EXPECT_EQ(re.replace(""), "");

    ASSERT_TRUE(re.create("(a)(x)?", "ab a"));
    ASSERT_EQ(re.match_count(), 2);
    ASSERT_EQ(re.submatch_count(), 2);
    struct Case {
        int match, group;
    };
    for (const Case c : {Case{0, 1}, Case{3, 1}, Case{-1, 1}, Case{1, 0}, Case{1, 3}, Case{1, 2}}) {
        std::ptrdiff_t pos = 99;
        EXPECT_EQ(re.submatch_text(c.match, c.group, &pos), "") << c.match << "," << c.group;
        EXPECT_EQ(pos, -1) << c.match << "," << c.group;
    }
    for (const int i : {0, 3, -5}) {
        std::ptrdiff_t pos = 99;
        EXPECT_EQ(re.match_text(i, &pos), "");
        EXPECT_EQ(pos, -1);
    }
    ASSERT_TRUE(re.create("b", "abc"));
    EXPECT_EQ(re.submatch_count(), 0);
    ASSERT_TRUE(re.create("(z)", "abc"));
    EXPECT_EQ(re.submatch_count(), 0);  // no match, no groups to read
}

TEST(RegexObjPositions, ByteOffsetsAfterChineseText) {
    const std::string text = kZhong + kWen + "id=42;" + kZi + "id=7";
    RegexObj re;
    ASSERT_TRUE(re.create("id=(\\d+)", text));
    EXPECT_EQ(all_positions(re), (std::vector<std::ptrdiff_t>{4, 12}));
    std::ptrdiff_t pos = -2;
    EXPECT_EQ(re.submatch_text(2, 1, &pos), "7");
    EXPECT_EQ(pos, 3);  // within the match "id=7"

    // A group's position is where that group itself stands in the match,
    // also when the same text occurs earlier in it.
    ASSERT_TRUE(re.create("(a)" + kZhong + "(a)", "x" + std::string("a") + kZhong + "a"));
    EXPECT_EQ(re.submatch_text(1, 2, &pos), "a");
    EXPECT_EQ(pos, 3);
}

TEST(RegexObjQuotePlaceholder, StandsForADoubleQuoteOnlyWhenAsked) {
    const std::string pattern = kQuoteMark + "(\\d+)" + kQuoteMark;
    const std::string subject = "id=\"15\" n=" + kQuoteMark + "16" + kQuoteMark;
    RegexObj re;
    ASSERT_TRUE(re.create(pattern, subject, false, true, true, /*quote_placeholder=*/true));
    EXPECT_EQ(re.pattern_text(), "\"(\\d+)\"");
    EXPECT_EQ(all_groups(re, 1), (Strings{"15"}));

    ASSERT_TRUE(re.create(pattern, subject));
    EXPECT_EQ(re.pattern_text(), pattern);
    EXPECT_EQ(all_groups(re, 1), (Strings{"16"}));
}

TEST(RegexObjReplace, BlankLinesCollapseAndDollarForms) {
    RegexObj re;
    ASSERT_TRUE(re.create("\\n\\s*\\r", "line1\r\n\r\n  \r\n\r\nline2\r\nline3"));
    EXPECT_EQ(re.replace(""), "line1\r\nline2\r\nline3");

    struct Case {
        const char* replacement;
        const char* expected;
    };
    // Subject "k1=v1;k2=v2" with pattern (\w)(\d)=(\w+)
    const Case cases[] = {
        {"$3=$1$2", "v1=k1;v2=k2"}, {"[$&]", "[k1=v1];[k2=v2]"}, {"$$1", "$1;$1"},
        {"$4$0", "$4$0;$4$0"},  // no such group: kept as written
        {"$10", "k0;k0"},       // "$10" is group 1, then "0"
        {"<$`>", "<>;<k1=v1;>"},    {"<$'>", "<;k2=v2>;<>"},     {"$", "$;$"},
    };
    ASSERT_TRUE(re.create("(\\w)(\\d)=(\\w+)", "k1=v1;k2=v2"));
    for (const auto& c : cases) EXPECT_EQ(re.replace(c.replacement), c.expected) << c.replacement;

    // A group that did not take part gives empty text.
    ASSERT_TRUE(re.create("a(x)?", "ab"));
    EXPECT_EQ(re.replace("[$1]"), "[]b");
}

TEST(RegexObjGbk, MatchesNeverSplitDoubleByteCharacters) {
    struct Case {
        std::string pattern, subject;
        Strings matches;
    };
    const Case cases[] = {
        // "a" must not be found as the trail byte of 丄 (81 41).
        {"a", kTrailUpperA, {}},
        {"a", kTrailUpperA + "A", {"A"}},
        // A Chinese character in the pattern never folds its trail byte.
        {kTrailUpperA, kTrailLowerA, {}},
        {kTrailUpperA + "+", kTrailUpperA + kTrailUpperA, {kTrailUpperA + kTrailUpperA}},
        // "." and negated classes take a whole character.
        {"^.$", kZhong, {kZhong}},
        {"[^>]{2}", kZhong + "a", {kZhong + "a"}},
        {"\\W", kZhong, {kZhong}},
        {"[" + kZhong + kWen + "]+", "a" + kZhong + kWen + kZi, {kZhong + kWen}},
        {"[^" + kZhong + "]+", kZhong + kWen + kZi, {kWen + kZi}},
        // Ranges of Chinese characters run in Unicode order, as in JavaScript
        // (文 is below 一 in GBK code order).
        {"[\xD2\xBB-\xFD\x9B]+", "abc" + kZhong + kWen + "def", {kZhong + kWen}},
        {"[\\u4E00-\\u9FA5]+", "abc" + kZhong + kWen + "def", {kZhong + kWen}},
        {"[^\\u4E00-\\u9FA5]+", "abc" + kZhong + kWen + "d\xA1\xA1", {"abc", "d\xA1\xA1"}},
        {"[a-\\u4E2D]+", kWen + kZhong + "b" + kZi, {kZhong + "b"}},
        {"[^" + kZhong + "a]+", kWen + kZhong + kZi + "a" + kWen, {kWen, kZi, kWen}},
        // 0x85 is a lead byte (匑 is 85 40), not a newline.
        {"a.+b", "a\x85@b", {"a\x85@b"}},
        {"a$", "a\x85@", {}},
        // A lone lead byte at the end is a character of its own.
        {".$", "a\x81", {"\x81"}},
    };
    for (const auto& c : cases) {
        RegexObj re;
        ASSERT_TRUE(re.create(c.pattern, c.subject)) << c.pattern;
        EXPECT_EQ(all_matches(re), c.matches) << c.pattern;
    }
}

TEST(RegexObjGbk, DoubleByteLettersIgnoreCaseUnlessCaseSensitive) {
    const std::string kFullA = "\xA3\xC1";  // Ａ
    const std::string kFullB = "\xA3\xC2";  // Ｂ
    const std::string kFulla = "\xA3\xE1";  // ａ
    const std::string kAlpha = "\xA6\xA1";  // Α
    const std::string kalpha = "\xA6\xC1";  // α
    const std::string kYa = "\xA7\xC1";     // Я
    const std::string kya = "\xA7\xF1";     // я
    const std::string kYo = "\xA7\xA7";     // Ё
    const std::string kyo = "\xA7\xD7";     // ё
    struct Case {
        std::string pattern, subject;
        bool case_sensitive;
        Strings matches;
    };
    const Case cases[] = {
        {kFulla, kFullA, false, {kFullA}},
        {kFulla, kFullA, true, {}},
        {kAlpha, kalpha + kAlpha, false, {kalpha, kAlpha}},
        {kya + kyo, kYa + kYo, false, {kYa + kYo}},
        {kya, kYa, true, {}},
        {"\\uFF41", kFullA, false, {kFullA}},  // ａ named by its code point
        // Classes and ranges: the other case is a member too.
        {"[" + kalpha + "]", kAlpha, false, {kAlpha}},
        {"[\xA3\xE1-\xA3\xFA]+", kFullA + kFullB, false, {kFullA + kFullB}},
        {"[\xA3\xE1-\xA3\xFA]+", kFullA + kFullB, true, {}},
        {"[^" + kFulla + "]", kFullA, false, {}},
        // Other double-byte characters keep their bytes (丄 is not 乤).
        {kTrailUpperA, kTrailLowerA, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + (c.case_sensitive ? " (case-sensitive)" : ""));
        RegexObj re;
        ASSERT_TRUE(re.create(c.pattern, c.subject, c.case_sensitive));
        EXPECT_EQ(all_matches(re), c.matches);
    }
}

TEST(RegexObjGbk, EmptyMatchesStepByWholeCharacters) {
    RegexObj re;
    const std::string subject = kZhong + "a" + kWen;
    ASSERT_TRUE(re.create("x*", subject));
    EXPECT_EQ(all_positions(re), (std::vector<std::ptrdiff_t>{0, 2, 3, 5}));
    EXPECT_EQ(re.replace("-"), "-" + kZhong + "-a-" + kWen + "-");

    // As in JavaScript, an empty match may follow a non-empty one directly.
    ASSERT_TRUE(re.create("b*", "abc"));
    EXPECT_EQ(re.replace("-"), "-a--c-");
    ASSERT_TRUE(re.create("", "ab"));
    EXPECT_EQ(re.match_count(), 3);
}

TEST(RegexObjDialect, JavaScriptFormsMeanWhatTheyMeanThere) {
    struct Case {
        std::string pattern, subject;
        int count;
    };
    const Case cases[] = {
        {"a[^]b", "a\nb", 1},  // any character
        {"a[]", "a", 0},       // empty class
        {"\\u0041", "a", 1},   // caseless by default
        {"\\u4E2D", "x" + kZhong, 1},
        {"[\\u4E2D]", kZhong, 1},
        {"\\u00A0", "a", 0},  // no GBK form: matches nothing, still compiles
        {"\\v", "\n", 0},     // vertical tab, not any vertical space
        {"\\v", "\x0B", 1},
        {"\\A\\Z\\K", "azk", 1},  // identity escapes
        {"\\/\\.", "/.", 1},
        {"a.b", "a\rb", 0},
        {"a.b", "a\nb", 0},
        {"[^>]x", "a\r\nx\r\nx", 2},  // the LF of a CR LF is tried too
        {"\\sx", "a\r\nx", 1},
        {"a$", "a\r\nb", 1},
        {"[\\b]", "\b", 1},
        {"\\x41", "A", 1},
        {"[a-\\d]+", "a-1", 1},
        {"(a)|\\1b", "b", 1},  // an unset group matches empty
        {"(a)\\1", "aA", 1},   // back-references ignore case too
        {"\\2(a)",
         "\x02"
         "a",
         1},                               // no group 2: an octal escape
        {"(a)\\10", "a\x08", 1},           // no group 10: the octal escape \10
        {"\\0", std::string("\0", 1), 0},  // a NUL ends the subject
        {"a\\9", "a9", 1},
        {"[\\1\\101]{2}",
         "\x01"
         "a",
         1},  // octal in a class
        {"<meta.+?charset=[^\\w]?([-\\w]+)",
         "<META http-equiv=x content=\"text/html; charset=gbk\">", 1},
    };
    for (const auto& c : cases) {
        RegexObj re;
        ASSERT_TRUE(re.create(c.pattern, c.subject)) << c.pattern;
        EXPECT_EQ(re.match_count(), c.count) << c.pattern;
    }
    RegexObj meta;
    ASSERT_TRUE(meta.create("<meta.+?charset=[^\\w]?([-\\w]+)",
                            "<head><meta charset=\"UTF-8\"><meta charset=gbk>"));
    EXPECT_EQ(meta.submatch_text(1, 1), "UTF-8");
}

// The dialect has no look-behind, named groups, inline options or possessive
// quantifiers: such a pattern does not compile, as in a script engine, rather
// than meaning what it means to PCRE2.
TEST(RegexObjDialect, GroupAndQuantifierFormsOutsideTheDialectDoNotCompile) {
    struct Case {
        const char* pattern;
        bool created;
        int count;  // over "aab"
    };
    const Case cases[] = {
        {"(?<=a)b", false, 0},  {"(?<!a)b", false, 0}, {"(?<n>a)b", false, 0},
        {"(?P<n>a)", false, 0}, {"(?i)A", false, 0},   {"(?#note)b", false, 0},
        {"(?>a)", false, 0},    {"(?|a|b)", false, 0}, {"(a)(?1)", false, 0},
        {"a++b", false, 0},     {"a*+", false, 0},     {"a{1}+", false, 0},
        {"a???", false, 0},     {"a**", false, 0},     {"(?:a)b", true, 1},
        {"(?=b)b", true, 1},    {"(?!a)b", true, 1},   {"a+?b", true, 1},
        {"a{1,2}?b", true, 1},  {"a{2}b", true, 1},    {"a??b", true, 1},
        {"a{,2}", true, 0},  // no quantifier: literal braces
    };
    for (const auto& c : cases) {
        RegexObj re;
        EXPECT_EQ(re.create(c.pattern, "aab"), c.created) << c.pattern;
        EXPECT_EQ(re.match_count(), c.count) << c.pattern;
    }
}

TEST(RegexObjHostile, CreateEndsWithAClearResult) {
    struct Case {
        const char* name;
        std::string pattern, subject;
        bool created;
        int count;
    };
    const std::string long_a(20000, 'a');
    std::string deep_parens;
    for (int i = 0; i < 5000; ++i) deep_parens += '(';
    for (int i = 0; i < 5000; ++i) deep_parens += ')';
    const Case cases[] = {
        {"unbalanced open", "(shop", "shop", false, 0},
        {"unbalanced close", "shop)", "shop)", false, 0},
        {"unterminated class", "[abc", "abc", false, 0},
        {"trailing backslash", "abc\\", "abc\\", false, 0},
        {"range out of order", "[z-a]", "m", false, 0},
        {"nothing to repeat", "*a", "a", false, 0},
        {"pcre verb", "(*ANY).", "\x85", false, 0},
        {"pcre limit verb", "(*LIMIT_MATCH=1)a", "a", false, 0},
        {"huge repetition", "a{99999999}", "aaa", false, 0},
        {"huge nested repetition", "((a{65535}){65535}){65535}", "aaa", false, 0},
        {"deep nesting", deep_parens, "a", false, 0},
        {"catastrophic backtracking", "(a+)+$", long_a + "b", false, 0},
        {"alternation blow-up", "(a|aa)+$", long_a + "b", false, 0},
        {"catastrophic but matching", "(a+)+$", long_a, true, 1},
        {"nul in subject ends it", "abc", std::string("abc\0abc", 7), true, 1},
        {"nul in pattern ends it", std::string("a\0(", 3), "aa", true, 2},
        {"invalid gbk bytes", "[^x]+", "\xFF\x80\x81", true, 1},
        {"empty subject", "^$", "", true, 1},
    };
    for (const auto& c : cases) {
        RegexObj re;
        EXPECT_EQ(re.create(c.pattern, c.subject), c.created) << c.name;
        EXPECT_EQ(re.match_count(), c.count) << c.name;
    }
}

// Every start position costs many steps without reaching the step limit on
// its own: the run's time budget ends it, as a failed run.
TEST(RegexObjHostile, ManyCostlyStartPositionsEndAtTheRunsBudget) {
    std::string subject;
    while (subject.size() < 1024 * 1024) subject += std::string(16, 'a') + "b";
    RegexObj re;
    EXPECT_FALSE(re.create("(a+)+c", subject));
    EXPECT_EQ(re.match_count(), 0);
    EXPECT_EQ(re.replace(""), "");
}

TEST(RegexObjCopy, SharesMatchesAndKeepsItsOwnSubject) {
    auto original = std::make_unique<RegexObj>();
    ASSERT_TRUE(original->create("(\\d+)", "a1 b22"));
    const RegexObj copied = original->copy();
    original->create("x", "y");
    EXPECT_EQ(original->match_count(), 0);
    original.reset();
    EXPECT_EQ(copied.match_count(), 2);
    EXPECT_EQ(copied.submatch_text(2, 1), "22");
    EXPECT_EQ(copied.pattern_text(), "(\\d+)");
    EXPECT_EQ(copied.replace("#"), "a# b#");
}

}  // namespace
}  // namespace beanpod::script
