// html_to_text over a table of fragments, and fragments that try to break it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "html/html_to_text.h"
#include "signin/shop_sign_in.h"
#include "text/charset.h"

namespace beanpod::html {
namespace {

using signin::sign_in_result_text;

Text gbk(std::string_view utf8) { return text::utf8_to_gbk(utf8); }
std::string utf8(std::string_view gbk_text) { return text::gbk_to_utf8(gbk_text); }

struct Case {
    const char* name;
    const char* html;      // UTF-8
    const char* expected;  // UTF-8, html_to_text's result
};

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
    for (const Case& c : kCases) {
        EXPECT_EQ(utf8(html_to_text(gbk(c.html))), c.expected) << c.name;
    }
}

// Markup after the kind that html5lib's tree-construction inputs try, read
// as a browser of today renders it: nothing shown is lost, and nothing is
// shown that the page does not show.
TEST(HtmlToText, ReadsTrickyMarkupAsABrowser) {
    const Case cases[] = {
        {"noembed gives nothing", "<noembed><p>n</noembed>x", "x"},
        {"noframes gives nothing", "<noframes>n</noframes>x", "x"},
        {"isindex makes up no prompt", "<isindex>x<isindex prompt=q>", "x"},
        {"CDATA outside foreign content is a comment", "<![CDATA[x]]>y", "y"},
        {"CDATA in SVG is text", "<svg><![CDATA[x]]></svg>y", "xy"},
        {"xmp shows its markup", "<xmp><b>x</b></xmp>", "<b>x</b>"},
        {"plaintext shows the rest as written", "<plaintext><b>x</plaintext>", "<b>x</plaintext>"},
        {"pre drops only its first line feed", "a<pre>\n\nb</pre>", "a\r\nb"},
        {"misnested formatting", "<b><p>Bold </b> Still bold</p>", "Bold Still bold"},
        {"nested links", "<a><p>X<a>Y</a>Z</p></a>", "XYZ"},
        {"implied cells", "<table><tr><td>1<td>2</table>", "1\t2"},
        {"text in a table moves before it", "<table>a<tr><td>b</table>", "a\r\nb"},
        {"stray end tags", "</p>x</div>y", "xy"},
        {"references without a semicolon", "&AMP;&amp;x &ampy", "&&x &y"},
        {"select gives nothing", "<select><option>o</select>x", "x"},
        {"MathML text shows", "<math><mi>x</mi></math>y", "xy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8(html_to_text(gbk(c.html))), c.expected) << c.name;
    }
}

TEST(SignInResultText, TakesTheResultBoxWithoutSpaces) {
    struct ResultCase {
        const char* name;
        const char* page;
        const char* expected;
    };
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
        EXPECT_EQ(utf8(sign_in_result_text(gbk(c.page))), c.expected) << c.name;
    }
}

// Each ends in a result, within a bound that only a hang could pass.
TEST(HtmlToText, HostileInputEndsInAResult) {
    const std::string box = "<div class=\"big\">";
    std::string nested;
    for (int i = 0; i < 10000; ++i) nested += "<div>";
    nested += "深处";
    std::string deep_page = box;
    for (int i = 0; i < 200000; ++i) deep_page += "<span><b>";
    deep_page += "底</div>";

    std::string big = box + "<p>";
    while (big.size() < 10 * 1024 * 1024) big += "京豆 签到 <i>有礼</i> &amp; ";
    big += "</p></div>";

    std::mt19937 random(7);
    std::string garbage;
    for (int i = 0; i < 1 << 20; ++i) garbage += static_cast<char>(random() & 0xFF);

    EXPECT_EQ(utf8(html_to_text(gbk(nested))), "深处");
    // Too deep for the parser's time: its child process is stopped.
    EXPECT_EQ(utf8(sign_in_result_text(gbk(deep_page))), "未中奖");
    const Text big_result = sign_in_result_text(gbk(big));
    EXPECT_EQ(utf8(big_result.substr(0, 12)), "京豆签到有礼");
    EXPECT_FALSE(sign_in_result_text(gbk(box) + garbage + "</div>").empty());
    EXPECT_FALSE(html_to_text(garbage).empty());
    // The parser aborts on these: in its child process, which gives no text.
    EXPECT_EQ(utf8(html_to_text(gbk("<svg><html><title><select><input></body>x"))), "");
    EXPECT_EQ(utf8(html_to_text(gbk("<math><html><mi><select><input></BODY >y"))), "");
    EXPECT_EQ(utf8(html_to_text(gbk("<svg><head><title><select></select></BODY >z"))), "");
    // SVG content that the parser reads to the end.
    EXPECT_EQ(utf8(html_to_text(gbk("<p>a<svg><text>b</text></svg></p>c"))), "ab\r\nc");
}

// Large pages go to a child process that a thread keeps: it holds none of
// this process's files open (a reader would wait for their end for ever), and
// after the parser aborted in it the next page is read by a new one.
TEST(HtmlToText, ChildProcessHoldsNoFileAndOutlivesAnAbort) {
    std::string page = "<div>";
    while (page.size() < 200 * 1024) page += "<p>签到 <b>成功</b></p>";
    page += "</div>";
    const Text large = gbk(page);
    std::string first, after_abort, aborted;
    ssize_t read_after_close = -1;
    int read_error = 0;
    // A thread of its own, so that its child starts after the pipe exists.
    std::thread([&] {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
        first = utf8(html_to_text(large));
        ::close(ends[1]);
        char byte;
        read_after_close = ::read(ends[0], &byte, 1);
        read_error = errno;
        ::close(ends[0]);
        aborted = utf8(html_to_text(gbk("<svg><html><title><select><input></body>x")));
        after_abort = utf8(html_to_text(large));
    }).join();
    EXPECT_EQ(read_after_close, 0) << "a writer is still open, errno " << read_error;
    EXPECT_TRUE(first.starts_with("签到 成功\r\n签到 成功\r\n")) << first.substr(0, 40);
    EXPECT_EQ(aborted, "");
    EXPECT_EQ(after_abort, first);
}

}  // namespace
}  // namespace beanpod::html
