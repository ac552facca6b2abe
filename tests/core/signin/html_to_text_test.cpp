// html_to_text over a table of fragments, and fragments that try to break it.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "signin/html_to_text.h"
#include "signin/lean_markup.h"
#include "signin/shop_sign_in.h"
#include "web/encodings.h"

namespace beanpod::signin {
namespace {

// Converts a UTF-8 literal to GBK, the encoding html_to_text and sign_in_result_text take, so the
// test data can be written as readable UTF-8 source.
Text gbk(std::string_view utf8) { return web::utf8_to_gbk(utf8); }
// Converts GBK results back to UTF-8 so each expectation can be compared against a readable
// literal.
std::string utf8(std::string_view gbk_text) { return web::gbk_to_utf8(gbk_text); }

// One row of the rendering table. The name is streamed into the failure message so a failing row
// can be found among the rest.
struct Case {
    const char* name;
    const char* html;      // UTF-8
    const char* expected;  // UTF-8, html_to_text's result
};

// Expected texts put "\r\n" between block lines and "\t" between table cells. Several breaks
// shrink to one, leading and trailing breaks go, and a character with no GBK form comes back as
// "?". The later rows feed script, comment, textarea and svg states that must end only where a
// browser ends them. For example, "</scriptx>" does not close a script, so "b" in that row is
// still script and only "c" shows.
const Case kCases[] = {
    {"plain text", "签到成功", "签到成功"},
    {"two paragraphs give two lines", "<p>签到成功</p><p>获得2京豆</p>", "签到成功\r\n获得2京豆"},
    {"paragraphs with white space around", "\n  <p>签到成功</p>\n  <p>获得 2 京豆</p>\n",
     "签到成功\r\n获得 2 京豆"},
    {"br is a line break", "第一行<br>第二行<br/>第三行", "第一行\r\n第二行\r\n第三行"},
    {"blank lines shrink to one break", "a<br><br><br>b", "a\r\nb"},
    {"leading and trailing br removed", "<br>a<br>", "a"},
    {"nested blocks", "<div><div><div>a</div></div><div><p>b</p></div></div>", "a\r\nb"},
    {"inline tags keep the line", "签到<b>成功</b><span>，<em>获得</em></span>1京豆",
     "签到成功，获得1京豆"},
    {"white space collapses", "a \t\r\n  b", "a b"},
    {"nbsp and numeric references", "京&nbsp;豆&#20320;&#x597D;&amp;&lt;&gt;&quot;",
     "京 豆你好&<>\""},
    {"full-width space kept for the caller", "京\xE3\x80\x80豆", "京\xE3\x80\x80豆"},
    {"script and style give nothing",
     "<script>document.write('x')</script><style>p{}</style>文字<!-- 注释 -->", "文字"},
    {"list items one per line", "<ul><li>一</li><li>二</li></ul>", "一\r\n二"},
    {"table rows one per line, cells by tab",
     "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\r\nc"},
    {"pre keeps white space", "<pre>a  b\nc</pre>", "a  b\r\nc"},
    {"hidden element gives nothing", "<p hidden>x</p>y", "y"},
    {"only white space", "  \n\t <br> \r\n ", ""},
    {"empty", "", ""},
    {"character without a GBK form", "a&#x1F600;b", "a?b"},
    {"unclosed tags", "<p>a<p>b<div><span>c", "a\r\nb\r\nc"},
    {"broken markup", "<<p>>a</ <b", "<\r\n>a"},
    {"script ends only at its own end tag", "<script>a</scriptx>b</script>c", "c"},
    {"script end tag in capitals, space before >", "<SCRIPT>a</SCRIPT >c", "c"},
    {"script inside a comment inside a script",
     "<script><!--<script></script><p>x</p>--></script>c", "c"},
    {"script inside a comment", "<!--<script>-->a<script>b</script>", "a"},
    {"script never closed", "a<script>b<p>c</p>", "a"},
    {"script text in an attribute or as text", "<p title=\"<script>\">a &lt;script&gt;</p>b",
     "a <script>\r\nb"},
    {"markup in a textarea is its text", "<textarea><!--</textarea>a-->", "a-->"},
    {"style in SVG content is markup", "<svg><style><!--</style>a--></style></svg>b", "b"},
    {"hidden written after other attributes", "<p class='x' title=a\"b hidden>a</p>b", "b"},
};

TEST(HtmlToText, RendersTheTextABrowserShows) {
    // EXPECT_EQ rather than ASSERT_EQ, so every failing row is reported in one run, not just the
    // first.
    for (const Case& c : kCases) {
        // Round trip: the UTF-8 literal goes to GBK, is rendered, then comes back to UTF-8 for
        // comparison.
        EXPECT_EQ(utf8(html_to_text(gbk(c.html))), c.expected) << c.name;
    }
}

// Each row pairs markup with the exact bytes lean_markup must give. Script and style bodies are
// emptied but their tags kept, comments and most attributes are dropped, and some formatting tags
// around plain text go. Where dropping a comment would join its neighbours into something else, an
// empty "<!---->" stays. In "&amp<!-- x -->;" it keeps "&amp" and ";" from becoming one reference,
// and in "<<!-- x -->p>" it keeps "<" and "p>" from becoming a tag. In the last row, the body and
// html end tags come out with their last letter turned to "x".
TEST(LeanMarkup, CutsOnlyWhatRendersNothing) {
    const struct {
        const char* html;
        // Compared byte for byte, so case and white space inside kept tags, such as "</SCRIPT >"
        // and "</style\n>", must survive exactly as written.
        const char* lean;
    } cases[] = {
        {"<script>var a = '<b>';</script><style>p{}</style><!-- x -->t",
         "<script></script><style></style>t"},
        {"<script type=\"text/javascript\">a</scriptx>b</SCRIPT >c",
         "<script type=\"text/javascript\"></SCRIPT >c"},
        {"<script><!--<script></script>x--></script>c", "<script></script>c"},
        {"<script><!--</script>c", "<script></script>c"},
        {"<!--<script>-->c<script>x</script>", "c<script></script>"},
        {"<!-->a<!--->b<!--c--!>d", "abd"},
        {"&amp<!-- x -->;<<!-- x -->p>", "&amp<!---->;<<!---->p>"},
        {"<pre><!-- x -->\n", "<pre><!---->\n"},
        {"</><!-- x --><svg>", "</><!----><svg>"},
        {"<script>open to the end", "<script>"},
        {"<style>a</stylex>b</style\n>c", "<style></style\n>c"},
        {"<div title=\"<script>\" class=a\"b data-x='>'>a</div>", "<div>a</div>"},
        {"<P Class=x HIDDEN/>", "<P HIDDEN />"},
        {"<input class=a type=hidden>", "<input type=hidden>"},
        {"<a href=\"#\" class=\"c\">a<br></a>", "<a>a<br></a>"},
        {"<a href=#>x</a><a>y</a><a><a>z</a>", "xy<a><a>z</a>"},
        {"<b class=\"c\">a</b>", "a"},
        {"<li><a href=\"#\"><img src=x></a><em>&yen;</em><i>9.90</i><img></li>",
         "<li>&yen;9.90</li>"},
        {"<p><b>x</p><img><a><img></a>", "<p><b>x</p><img><a></a>"},
        {"<strong>&yen;<i>9.90</i><u></u></strong><b>a<span>b</span></b>",
         "&yen;9.90<b>a<span>b</span></b>"},
        {"<p>&amp<em>;</em><b>\r</b></p>", "<p>&amp<em>;</em><b>\r</b></p>"},
        {"<em>.</em><table><em>.</em></table>", "<em>.</em><table><em>.</em></table>"},
        {"<em>.</em><form><em>.</em></form>", ".<form><em>.</em></form>"},
        {"<textarea class=x><!--</textarea>-->", "<textarea class=x><!--</textarea>-->"},
        {"<svg class=i><style>a</style><!--x--></svg>",
         "<svg class=i><style>a</style><!--x--></svg>"},
        {"<select><style>a</style></select>", "<select><style>a</style></select>"},
        {"<div class=\"open", "<div class=\"open"},
        {"<svg></body></svg></HTML>", "<svg></bodx></svg></HTMx>"},
    };
    // The input markup is streamed on failure because it identifies the row.
    for (const auto& c : cases) EXPECT_EQ(lean_markup(c.html), c.lean) << c.html;
}

// Pieces of markup that put the tokenizer in its less usual states, joined at
// random: the lean markup must render exactly as the markup given.
const char* const kPieces[] = {"<script>",
                               "</script>",
                               "</SCRIPT >",
                               "</scriptx>",
                               "<script type=a>",
                               "<!--",
                               "-->",
                               "--!>",
                               "<!-->",
                               "-",
                               "<style>",
                               "</style>",
                               "<select>",
                               "</select>",
                               "<svg>",
                               "</svg>",
                               "<math>",
                               "<template>",
                               "</template>",
                               "<b class=\"x\">",
                               "</b>",
                               "<p>",
                               "</p>",
                               "<div hidden>",
                               "<div data-x='<script>'>",
                               "<div title=a\"b>",
                               "</div>",
                               "<xmp>",
                               "</xmp>",
                               "<textarea>",
                               "</textarea>",
                               "<title>",
                               "</title>",
                               "<table>",
                               "<tr>",
                               "<td>",
                               "</table>",
                               "<pre class=p>",
                               "\n",
                               " ",
                               "text",
                               "签到",
                               "<br/>",
                               "<input type=hidden>",
                               "<input>",
                               "<![CDATA[",
                               "]]>",
                               "<!DOCTYPE html>",
                               "<?x?>",
                               "</>",
                               "<",
                               ">",
                               "\"",
                               "'",
                               "=",
                               "/",
                               "<a href=\"#\">",
                               "</a>",
                               "<plaintext>",
                               "<noscript>",
                               "<iframe>",
                               "</iframe>",
                               "<img src=x alt=\"a>b\">",
                               "<li class=g>",
                               "<ul>",
                               "</ul>",
                               "&nbsp;",
                               "&lt;",
                               "<span class=a/>",
                               "<div/hidden>",
                               "<p hidden=>",
                               "<font color=red>",
                               "<i>",
                               "<isindex prompt=q>",
                               "<option>",
                               "<keygen>",
                               "<noembed>",
                               "</noembed>",
                               "<em>t</em>",
                               "<b class=\"x\">&amp;</b>",
                               "<i>x\r</i>",
                               "<u> </u>",
                               "<s>&</s>",
                               "<strong>签</strong>",
                               "<font color=red>;</font>",
                               "<listing>",
                               "\r",
                               "&amp",
                               "&#",
                               "65",
                               ";",
                               "p>"};

// Random strings of kPieces are rendered twice, once by the default call and once with
// Markup::as_given, and the two texts must match.
TEST(LeanMarkup, RendersAsTheMarkupGiven) {
    // A fixed seed means every run builds the same 20000 documents, so a failure can be reproduced
    // from its printed markup.
    std::mt19937 random(11);
    for (int doc = 0; doc < 20000; ++doc) {
        std::string html;
        // random() % 24 lies in 0..23, so each document joins 1 to 24 pieces, and pieces may
        // repeat.
        const int count = 1 + static_cast<int>(random() % 24);
        for (int k = 0; k < count; ++k) html += kPieces[random() % std::size(kPieces)];
        // ASSERT_EQ ends the test at the first mismatch, so the log holds one offending document
        // rather than thousands.
        ASSERT_EQ(rendered_text_utf8(html), rendered_text_utf8(html, Markup::as_given)) << html;
    }
}

// Formatting elements around text, images and comments are left out where
// they change nothing: mixed with the elements they could change (misnested
// formatting, blocks, tables, pre), they still render as the markup given.
TEST(LeanMarkup, TagsLeftOutRenderAsTheMarkupGiven) {
    // Where leaving out one tag more would change the text: formatting
    // elements closed early that an image or empty element would reconstruct,
    // text that Gumbo moves past a form, tags after "</>", text in a table.
    for (const char* html :
         {"<a><h1><b></a><img><h1></h1><pre></h1>\n", "<a><h1><b></a><i></i><h1></h1><pre></h1>\n",
          "<a><h1><b></a><a></a><h1></h1><pre></h1>\n", "<form><code>.</code></form>x",
          "</><!--><svg></svg><xmp><!x>", "a<table> <u>x</u>",
          "<a>x<i> </a><img><table><i>u</i> <b>;</b>"})
        EXPECT_EQ(rendered_text_utf8(html), rendered_text_utf8(html, Markup::as_given)) << html;
    // Mixes formatting elements (b, i, a, nobr) with what can make the tree builder close or
    // reconstruct them: blocks, headings, pre, tables, forms, object and select. Empty and comment
    // pieces that lean markup may drop are added as well.
    const char* const pieces[] = {"<b>",
                                  "</b>",
                                  "<b>t</b>",
                                  "<i>",
                                  "</i>",
                                  "<i>u</i>",
                                  "<a>",
                                  "</a>",
                                  "<a>v</a>",
                                  "<p>",
                                  "</p>",
                                  "<div>",
                                  "</div>",
                                  "<h1>",
                                  "</h1>",
                                  "<li>",
                                  "<img>",
                                  "<!---->",
                                  "<pre>",
                                  "</pre>",
                                  "\n",
                                  " ",
                                  "x",
                                  "<table>",
                                  "<tr>",
                                  "<td>",
                                  "</td>",
                                  "</table>",
                                  "<nobr>",
                                  "<b>;</b>",
                                  "<form>",
                                  "</form>",
                                  "<nobr>.</nobr>",
                                  "\r",
                                  "<i>&</i>",
                                  "<i>&#</i>",
                                  "amp;",
                                  "65;",
                                  "<b>;<i>u</i><u></u></b>",
                                  "<i><b>t</b></i>",
                                  "<a>;</a>",
                                  "<object>",
                                  "</object>",
                                  "<select>",
                                  "</select>",
                                  "<a></a>",
                                  "<i></i>",
                                  "<span>",
                                  "</span>"};
    // A different seed and up to 40 pieces per document (random() % 40 plus 1) give longer
    // documents than the first run, so misnesting can stack deeper.
    std::mt19937 random(13);
    for (int doc = 0; doc < 20000; ++doc) {
        std::string html;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) html += pieces[random() % std::size(pieces)];
        // Same check as the first run: a mismatch stops the test and prints the markup.
        ASSERT_EQ(rendered_text_utf8(html), rendered_text_utf8(html, Markup::as_given)) << html;
    }
}

// The same on GBK text, cut before its conversion, with bytes that are not
// whole GBK characters and a "]" that is the second half of one.
TEST(LeanMarkup, GbkRendersAsTheMarkupGiven) {
    // GBK forms of kPieces, so lean markup is tested on the bytes it really receives rather than
    // on UTF-8.
    std::vector<std::string> pieces;
    for (const char* piece : kPieces) pieces.push_back(gbk(piece));
    // Raw byte pieces are added unconverted: bytes that do not form whole GBK characters, and lead
    // bytes placed before "<", before "]", or inside tags and attributes. A cut made before
    // conversion must not split or merge characters differently from the markup as given.
    for (const char* piece : {"\x81]]>", "\x81]", "]", "\x81", "\xFF", "\x80", "\x81<", "\x81\x81<",
                              "\xB2\xE2", "<b\x81>", "<p title=\x81>", "<p \x81hidden>",
                              "<b>\x81</b>", "<i>a\xB2\xE2</i>", "<u>\x81\x81\x81</u>", "A"})
        pieces.push_back(piece);
    // Its own seed, so this sequence differs from the UTF-8 runs.
    std::mt19937 random(12);
    for (int doc = 0; doc < 20000; ++doc) {
        std::string html;
        const int count = 1 + static_cast<int>(random() % 24);
        for (int k = 0; k < count; ++k) html += pieces[random() % pieces.size()];
        // Compares html_to_text on the GBK bytes directly. PrintToString escapes the raw bytes so
        // the failing input can be read in the log.
        ASSERT_EQ(html_to_text(html), html_to_text(html, Markup::as_given))
            << testing::PrintToString(html);
    }
}

// sign_in_result_text takes the div with class "big" up to its first closing div, renders it, and
// removes spaces, full-width ones included, while keeping line breaks. An empty or missing box
// gives "未中奖".
TEST(SignInResultText, TakesTheResultBoxWithoutSpaces) {
    struct ResultCase {
        const char* name;
        const char* page;
        const char* expected;
    };
    // In "box cut at the first closing div", the inner "</div>" after "a" ends the box, so "b"
    // falls outside and the result is "a". An unclosed box counts as no box at all.
    const ResultCase cases[] = {
        {"two paragraphs", "<div class=\"big\"><p>签到 成功</p>\n<p>获得&nbsp;2 京豆</p></div>",
         "签到成功\r\n获得2京豆"},
        {"full-width spaces removed", "<div class=\"big\">\xE3\x80\x80获得\xE3\x80\x80 1京豆</div>",
         "获得1京豆"},
        {"only white space", "<div class=\"big\"> <br> \n </div>", "未中奖"},
        {"no box", "<div class=\"small\">获得1京豆</div>", "未中奖"},
        {"box cut at the first closing div", "<div class=\"big\"><div>a</div>b</div>", "a"},
        {"box never closed", "<div class=\"big\">a", "未中奖"},
    };
    for (const ResultCase& c : cases) {
        // The page is written in UTF-8, handed over as GBK, and the result compared after
        // conversion back.
        EXPECT_EQ(utf8(sign_in_result_text(gbk(c.page))), c.expected) << c.name;
    }
}

// Each ends in a result, within a bound that only a hang could pass.
TEST(HtmlToText, HostileInputEndsInAResult) {
    // Opening tag of the result box that sign_in_result_text looks for.
    const std::string box = "<div class=\"big\">";
    std::string nested;
    // 10000 unclosed divs around the text, pushing nesting depth far past what a real page would
    // use.
    for (int i = 0; i < 10000; ++i) nested += "<div>";
    nested += "深处";
    std::string deep_page = box;
    // 200000 "<span><b>" pairs make 400000 unclosed elements inside the box before "底</div>". That
    // closing div is the first one, so it ends the box and only "底" is the result.
    for (int i = 0; i < 200000; ++i) deep_page += "<span><b>";
    deep_page += "底</div>";

    // Grows until at least 10 MiB of UTF-8, 10485760 bytes, counted before conversion to GBK.
    std::string big = box + "<p>";
    while (big.size() < 10 * 1024 * 1024) big += "京豆 签到 <i>有礼</i> &amp; ";
    // Closing the paragraph and then the box puts the first closing div after all the repeated
    // text.
    big += "</p></div>";

    std::mt19937 random(7);
    std::string garbage;
    // 1 << 20 = 1048576 random bytes from seed 7, so the same noise comes every run.
    for (int i = 0; i < 1 << 20; ++i) garbage += static_cast<char>(random() & 0xFF);

    // Depth alone must not lose the text or add breaks: 10000 nested divs still give exactly "深处".
    EXPECT_EQ(utf8(html_to_text(gbk(nested))), "深处");
    EXPECT_EQ(utf8(sign_in_result_text(gbk(deep_page))), "底");
    const Text big_result = sign_in_result_text(gbk(big));
    // substr(0, 12) in GBK is six two-byte characters: the repeated text with spaces and the <i>
    // tag gone. This shows the large box was rendered, not cut off.
    EXPECT_EQ(utf8(big_result.substr(0, 12)), "京豆签到有礼");
    // Random bytes inside the box need only end in some text. Any result passes, the no-prize text
    // included.
    EXPECT_FALSE(sign_in_result_text(gbk(box) + garbage + "</div>").empty());
    // Raw noise with no GBK conversion and no box must still render to some non-empty text.
    EXPECT_FALSE(html_to_text(garbage).empty());
    // As written, Gumbo would abort the program on these.
    EXPECT_EQ(utf8(html_to_text(gbk("<svg><html><title><select><input></body>x"))), "");
    // Foreign content (svg or math) is followed by html, select and input start tags, then a body
    // end tag in odd case and spacing. The math row lets its trailing "y" through, while both svg
    // rows give nothing.
    EXPECT_EQ(utf8(html_to_text(gbk("<math><html><mi><select><input></BODY >y"))), "y");
    EXPECT_EQ(utf8(html_to_text(gbk("<svg><head><title><select></select></BODY >z"))), "");
}

}  // namespace
}  // namespace beanpod::signin
