// WebRequestWinHttp over real sockets to jdsim.
#include <gtest/gtest.h>

#include "raw_server.h"
#include "text/charset.h"
#include "web/web_request.h"
#include "web/winhttp_status.h"
#include "web_request_fixture.h"

namespace beanpod::web::testing {
namespace {

using Lines = std::vector<std::string>;
// The five default request lines the tests expect, in the order they are sent; the expected blocks
// below are built from these, so a change to any default text has to be made here as well.
const std::string kUserAgent =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const std::string kAccept = "Accept: text/html, application/xhtml+xml, */*";
const std::string kEncoding = "Accept-Encoding: gbk, GB2312";
const std::string kLanguage = "Accept-Language: zh-cn";
const std::string kCache = "Cache-Control: no-cache";

using WinHttpTest = WebRequestTest;
using namespace winhttp_status;

// A GET with no extra headers, cookies or method: the header block holds only the five defaults,
// and the query stays in the request line.
TEST_F(WinHttpTest, PlainGetSendsTheBrowserBlock) {
    sim.route("GET", "/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("plain", "text/plain");
    });
    std::vector<Text> heads;
    // sent_heads gets one entry for each request head sent, so a size of one below also shows that
    // no redirect was followed.
    auto result = WebRequestWinHttp({.url = https("/page?a=1"), .sent_heads = &heads});
    EXPECT_EQ(result.text, "plain");
    EXPECT_EQ(result.body_bytes, "plain");
    // status holds the status code and the reason phrase as one text.
    EXPECT_EQ(result.status, "200 OK");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(request_line(heads[0]), "GET /page?a=1 HTTP/1.1");
    EXPECT_EQ(block_lines(heads[0]), (Lines{kUserAgent, kAccept, kEncoding, kLanguage, kCache}));
    // The cache line is directly followed by the blank line that ends the head, so nothing is sent
    // after the defaults.
    EXPECT_TRUE(heads[0].ends_with(kCache + "\r\n\r\n"));
}

TEST_F(WinHttpTest, HeaderBlockFollowsTheCompositionRules) {
    // An empty method string routes every method, so this one handler answers both the GET and the
    // POST cases.
    sim.route("", "/b", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    struct Case {
        const char* name;
        int method;
        std::string extra;
        std::string cookie;  // "-": absent
        Lines expected;
    };
    // Each case gives the whole expected block in order. The Content-Length line is removed in the
    // loop, so the expected lists never hold it.
    const std::vector<Case> cases = {
        {"referer first, then the defaults",
         0,
         "Referer: http://r/x",
         "-",
         {"Referer: http://r/x", kUserAgent, kAccept, kEncoding, kLanguage, kCache}},
        {"own cookie line wins over the cookie text",
         0,
         "Cookie: mine=1",
         "a=1",
         {"Cookie: mine=1", kUserAgent, kAccept, kEncoding, kLanguage, kCache}},
        {"cookie text goes last",
         0,
         "",
         "a=1; b=2",
         {kUserAgent, kAccept, kEncoding, kLanguage, kCache, "Cookie: a=1; b=2"}},
        {"post gets a content type",
         1,
         "",
         "-",
         {kUserAgent, kAccept, kEncoding, kLanguage,
          "Content-Type: application/x-www-form-urlencoded", kCache}},
        {"a header without a space after the colon is not recognised",
         0,
         "accept:x/y",
         "-",
         {"accept:x/y", kUserAgent, kAccept, kEncoding, kLanguage, kCache}},
        {"own agent in another case is kept single",
         0,
         "user-agent: Mine",
         "-",
         {"user-agent: Mine", kAccept, kEncoding, kLanguage, kCache}},
        {"a name inside a double-byte character is no header name",
         0,
         "X-Note: \xB0user-agent: x",
         "-",
         {"X-Note: \xB0user-agent: x", kUserAgent, kAccept, kEncoding, kLanguage, kCache}},
        {"nothing from a nul on goes out", 0, std::string("X-A: 1\0X-B: 2", 13), "a=1", {"X-A: 1"}},
        {"method out of range is a get",
         12,
         "",
         "-",
         {kUserAgent, kAccept, kEncoding, kLanguage, kCache}},
    };
    // SCOPED_TRACE attaches the case name to every failure raised in this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Text> heads;
        // The cookie text goes into a named Text that outlives the call, because other tests show
        // the call writing merged cookies back into the caller's text.
        Text cookie = c.cookie;
        WinHttpArgs args{
            .url = http("/b"), .method = c.method, .extra_headers = c.extra, .sent_heads = &heads};
        // A "-" case leaves the cookie field unset rather than setting it to an empty text.
        if (c.cookie != "-") args.cookies = cookie;
        auto result = WebRequestWinHttp(args);
        EXPECT_EQ(result.text, "ok");
        ASSERT_EQ(heads.size(), 1u);
        // Method 1 is expected as POST; every other value, including 12 in the last case, is
        // expected as GET.
        EXPECT_EQ(request_line(heads[0]),
                  std::string(c.method == 1 ? "POST" : "GET") + " /b HTTP/1.1");
        Lines lines = block_lines(heads[0]);
        // The body length line is dropped before comparing, so a POST's length does not make the
        // lists differ.
        std::erase_if(lines, [](const std::string& l) { return l.starts_with("Content-Length:"); });
        EXPECT_EQ(lines, c.expected);
    }
}

TEST_F(WinHttpTest, UrlRules) {
    sim.route("GET", "/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("root", "text/plain");
    });
    // A host and path without a scheme fail URL parsing, and no request text is returned.
    auto no_scheme = WebRequestWinHttp({.url = sim.http_host() + "/x"});
    EXPECT_EQ(no_scheme.status, Text(kUrlError));
    // System texts are GBK, like every other text the window shows.
    EXPECT_EQ(no_scheme.status, text::utf8_to_gbk("701 解析URL地址失败!"));
    EXPECT_TRUE(no_scheme.text.empty());
    // A scheme with no host and a scheme other than http or https give the same URL error.
    EXPECT_EQ(WebRequestWinHttp({.url = "http://"}).status, Text(kUrlError));
    EXPECT_EQ(WebRequestWinHttp({.url = "ftp://127.0.0.1/x"}).status, Text(kUrlError));

    // A query without a path asks for "/" and drops the query.
    auto query_only = WebRequestWinHttp({.url = "http://" + sim.http_host() + "?a=1"});
    // The root handler answered, so the query-only URL was sent to "/".
    EXPECT_EQ(query_only.text, "root");
    // last_request_to shows the target exactly as the server received it, which proves the query
    // was dropped and not only ignored.
    auto seen = sim.last_request_to("/");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->target, "/");
}

TEST_F(WinHttpTest, PostSendsTheTextAsItsBytes) {
    sim.route("POST", "/form", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "text/plain");
    });
    // The body holds bytes outside ASCII; the test checks that they reach the server unchanged,
    // with no re-encoding.
    const std::string gbk_body = "name=\xC4\xE3\xBA\xC3&x=1";
    auto result = WebRequestWinHttp({.url = http("/form"), .method = 1, .post_text = gbk_body});
    // The handler echoes the body, so body_bytes must equal exactly the bytes that were sent.
    EXPECT_EQ(result.body_bytes, gbk_body);
    auto seen = sim.last_request_to("/form");
    ASSERT_TRUE(seen);
    // The POST gets the form content type even though the caller passed no extra headers.
    EXPECT_EQ(seen->header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(WinHttpTest, CharsetStep) {
    const std::string utf8_page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "</head><body>\xE4\xBD\xA0\xE5\xA5\xBD</body></html>";
    const std::string gbk_page = "<meta charset=\"GBK\"><p>\xC4\xE3\xBA\xC3</p>";
    const std::string big5_page = "<META CHARSET=big5>\xA7\x41\xA6\x6E";  // 你好 in Big5
    const std::string json = "{\"name\":\"\xE4\xBD\xA0\"}";
    const std::string unknown = "<meta charset=no-such-set>\xE4\xBD\xA0";
    // 1100 leading spaces put the meta tag past the first 1024 characters, so the body is expected
    // back unconverted.
    const std::string late = std::string(1100, ' ') + "<meta charset=utf-8>\xE4\xBD\xA0";
    // 1600 bytes that read as 800 double-byte characters: the meta tag lies
    // within the first 1024 characters, though past the first 1024 bytes.
    std::string wide_title;
    for (int i = 0; i < 800; ++i) wide_title += "\xE4\xBD";
    const std::string wide = wide_title + "<meta charset=utf-8>";
    // The newline between "<meta" and "charset" means the declaration is not recognised, and the
    // text stays raw.
    const std::string split_line = "<meta\ncharset=utf-8>\xE4\xBD\xA0";
    struct Case {
        const char* name;
        std::string body;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"utf-8 page comes back as gbk", utf8_page, text::utf8_to_gbk(utf8_page)},
        {"gbk page unchanged", gbk_page, gbk_page},
        {"other charsets are converted", big5_page, "<META CHARSET=big5>\xC4\xE3\xBA\xC3"},
        {"json without meta stays raw", json, json},
        {"unknown charset stays raw", unknown, unknown},
        {"meta past 1024 characters is not seen", late, late},
        {"meta within 1024 characters is seen", wide, text::utf8_to_gbk(wide)},
        {"meta broken over two lines is not seen", split_line, split_line},
        {"text ends at the first nul", std::string("ab\0cd", 5), "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripts are cleared first so that each case's body replaces the one before it on the
        // same path.
        sim.clear_scripts();
        sim.script("GET", "/cs", {.body = c.body});
        auto result = WebRequestWinHttp({.url = http("/cs")});
        // body_bytes is always the raw body; only text goes through the charset step, which is
        // what the case compares.
        EXPECT_EQ(result.body_bytes, c.body);
        EXPECT_EQ(result.text, c.text);
    }
}

TEST_F(WinHttpTest, RedirectNotFollowedGivesStatusAndLocation) {
    // The reply sends its header name in lower case, so the location is found without regard to
    // case.
    jdsim::RawServer server(
        jdsim::RawServer::Behaviour::Reply,
        "HTTP/1.1 302 Moved Temporarily\r\nlocation: http://elsewhere.invalid/next?x=1\r\n"
        "Content-Length: 0\r\n\r\n");
    // With no_redirect set, the 302 itself is the result instead of a request to the Location.
    auto result =
        WebRequestWinHttp({.url = "http://" + server.host() + "/old", .no_redirect = true});
    EXPECT_EQ(result.status, "302 Moved Temporarily");
    EXPECT_EQ(result.location, "http://elsewhere.invalid/next?x=1");
    // The reply's Content-Length is zero, so there is no text.
    EXPECT_TRUE(result.text.empty());
}

TEST_F(WinHttpTest, CookiesTravelAcrossHopsOnlyWhenACookieTextIsGiven) {
    // /hop1 sets a cookie and redirects to /hop2, whose handler echoes the Cookie header it
    // received and sets one more cookie.
    sim.script(
        "GET", "/hop1",
        {.status = 302, .headers = {{"Location", http("/hop2")}, {"Set-Cookie", "hop=1; path=/"}}});
    sim.route("GET", "/hop2", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", "final=2");
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    // The caller's cookie text, which the call updates in place once it finishes.
    Text cookies = "own=0";
    std::vector<Text> heads;
    auto with_text =
        WebRequestWinHttp({.url = http("/hop1"), .cookies = cookies, .sent_heads = &heads});
    // The second hop carries the caller's cookies and the hop's in one line.
    ASSERT_EQ(heads.size(), 2u);
    // Exactly one Cookie line on the second hop: the caller's cookie and the one set on the first
    // hop are joined, not sent as two lines.
    const Lines hop2 = block_lines(heads[1]);
    EXPECT_EQ(std::count_if(hop2.begin(), hop2.end(),
                            [](const std::string& l) { return l.starts_with("Cookie:"); }),
              1)
        << heads[1];
    EXPECT_NE(with_text.text.find("own=0"), std::string::npos) << with_text.text;
    EXPECT_NE(with_text.text.find("hop=1"), std::string::npos) << with_text.text;
    EXPECT_EQ(with_text.status, "200 OK");
    EXPECT_EQ(with_text.location, "");
    // Only the final response's cookies are merged.
    EXPECT_EQ(cookies, "final=2; own=0");
    // Worked example: own=0 merged with the final reply's final=2 gives "final=2; own=0", with the
    // new cookie placed first; hop=1 is not kept.
    EXPECT_EQ(with_text.returned_cookies, cookies);

    // The hop's cookie was this call's alone.
    Text again;
    // A fresh, empty cookie text sends nothing to /hop2, so hop=1 did not outlive the earlier
    // call.
    EXPECT_EQ(WebRequestWinHttp({.url = http("/hop2"), .cookies = again}).text, "");
    // No cookie text: no cookies at all, not even between hops.
    auto without = WebRequestWinHttp({.url = http("/hop1")});
    EXPECT_EQ(without.text, "");
    EXPECT_EQ(without.returned_cookies, "final=2");
}

TEST_F(WinHttpTest, RedirectChainsAndCredentials) {
    sim.route("GET", "/who", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("[" + req.get_header_value("Authorization") + "][" +
                            req.get_header_value("Cookie") + "]",
                        "text/plain");
    });
    // The Location names the same port under another host name, so the followed request goes to a
    // different host from the first one.
    sim.script("GET", "/away",
               {.status = 301,
                .headers = {
                    {"Location", "http://localhost:" + std::to_string(sim.http_port()) + "/who"}}});
    // /loop redirects to itself; the test expects the chain to end with a receive error rather
    // than go on.
    sim.script("GET", "/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
    Text cookies = "pt_key=secret";
    auto away = WebRequestWinHttp(
        {.url = http("/away"), .cookies = cookies, .site_user = "u", .site_password = "p"});
    EXPECT_EQ(away.text, "[][]");  // neither the session nor the password left the host
    auto loop = WebRequestWinHttp({.url = http("/loop")});
    EXPECT_EQ(loop.status, Text(kReceiveError));
}

TEST_F(WinHttpTest, ErrorPageCookiesAreMerged) {
    sim.script("GET", "/missing",
               {.status = 404, .headers = {{"set-cookie", "err=1; path=/"}}, .body = "nope"});
    // A SessionCookies object can be passed as the cookie field and is updated in the same way as
    // a plain Text.
    SessionCookies session("a=1");
    auto result = WebRequestWinHttp({.url = https("/missing"), .cookies = session});
    EXPECT_EQ(result.status, "404 Not Found");
    EXPECT_EQ(result.text, "nope");
    // A cookie from an error reply is merged like any other: its path attribute is dropped and it
    // goes before the existing a=1.
    EXPECT_EQ(session.get(), "err=1; a=1");
    EXPECT_NE(result.returned_headers.find("Set-Cookie: err=1; path=/"), std::string::npos);
}

TEST_F(WinHttpTest, FailuresCarryTheirNumberedTexts) {
    jdsim::RawServer silent(jdsim::RawServer::Behaviour::Silent);
    jdsim::RawServer drop(jdsim::RawServer::Behaviour::Drop);
    jdsim::RawServer garbage(jdsim::RawServer::Behaviour::Reply, "this is not http\r\n\r\n");
    // RefusedPort gives a port on which connections are refused, for the send-error case.
    const jdsim::RefusedPort refused;
    const int refused_port = refused.port();
    jdsim::JdSim stranger;  // a certificate we do not trust
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:" + std::to_string(refused_port) + "/x", Text(kSendError)},
        {"https://" + stranger.https_host() + "/x", Text(kSendError)},
        {"http://" + silent.host() + "/x", Text(kReceiveError)},
        {"http://" + drop.host() + "/x", Text(kReceiveError)},
        {"http://" + garbage.host() + "/x", Text(kReceiveError)},
    };
    for (const auto& [url, status] : cases) {
        SCOPED_TRACE(url);
        // The oddly spaced text must come back untouched: a failed call does not rewrite the
        // caller's cookies.
        Text cookies = "keep=1;x = 2";
        // The one-second timeout keeps the silent and dropping servers from stalling the loop.
        auto result = WebRequestWinHttp({.url = url, .cookies = cookies, .timeout_seconds = 1});
        EXPECT_EQ(result.status, status);
        EXPECT_TRUE(result.text.empty());
        EXPECT_TRUE(result.returned_headers.empty());
        EXPECT_EQ(cookies, "keep=1;x = 2");
    }
}

TEST_F(WinHttpTest, CutOffBodyKeepsWhatArrivedAndSaysSo) {
    jdsim::RawServer server(
        jdsim::RawServer::Behaviour::ReplyAndHold,
        "HTTP/1.1 200 OK\r\nSet-Cookie: part=1\r\nContent-Length: 50\r\n\r\n<p>partial");
    Text cookies;
    auto result = WebRequestWinHttp(
        {.url = "http://" + server.host() + "/", .cookies = cookies, .timeout_seconds = 1});
    // After the one-second timeout the status is the read error, yet the partial text and the
    // cookie from the head are both kept.
    EXPECT_EQ(result.status, Text(kReadError));
    EXPECT_EQ(result.text, "<p>partial");
    EXPECT_EQ(cookies, "part=1");
}

TEST_F(WinHttpTest, HugeHeaderBlockAndOddCase) {
    std::string reply = "HTTP/1.1 200 OK\r\n";
    // 60 filler lines of about 135 bytes each make roughly 8,000 bytes of headers, well over the
    // 5,000 checked below.
    for (int i = 0; i < 60; ++i)
        reply += "x-filler-" + std::to_string(i) + ": " + std::string(120, 'f') + "\r\n";
    reply +=
        "sEt-CoOkIe: one=1; Domain=.x\r\nSet-Cookie: flag\r\nLOCATION: /there\r\nContent-Length: "
        "2\r\n\r\nhi";
    jdsim::RawServer server(jdsim::RawServer::Behaviour::Reply, reply);
    auto result = WebRequestWinHttp({.url = "http://" + server.host() + "/"});
    EXPECT_EQ(result.text, "hi");
    EXPECT_GT(result.returned_headers.size(), 5000u);
    EXPECT_EQ(result.returned_cookies, "one=1; flag");
    EXPECT_EQ(result.location, "/there");
}

TEST_F(WinHttpTest, CredentialsAndProxy) {
    sim.route("GET", "/auth", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Authorization"), "text/plain");
    });
    // "user:secret" in Base64
    EXPECT_EQ(
        WebRequestWinHttp({.url = https("/auth"), .site_user = "user", .site_password = "secret"})
            .text,
        "Basic dXNlcjpzZWNyZXQ=");
    // A user with no password sends no Authorization header at all.
    EXPECT_EQ(WebRequestWinHttp({.url = https("/auth"), .site_user = "user"}).text, "");

    jdsim::RawServer proxy(jdsim::RawServer::Behaviour::Reply,
                           "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\npx");
    // Through a proxy, the request line carries the absolute URL, and the .invalid host is never
    // resolved directly because the proxy answers.
    auto through = WebRequestWinHttp({.url = "http://jd.invalid/a",
                                      .proxy = proxy.host(),
                                      .proxy_user = "pu",
                                      .proxy_password = "pp"});
    EXPECT_EQ(through.text, "px");
    auto heads = proxy.received();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(heads[0].starts_with("GET http://jd.invalid/a HTTP/1.1\r\n"));
    // The proxy user and password go out as Basic credentials in their own header.
    EXPECT_NE(heads[0].find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos);
}

}  // namespace
}  // namespace beanpod::web::testing
