// WebRequest over real sockets to jdsim.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "raw_server.h"
#include "web/extra_ca.h"
#include "web/web_request.h"
#include "web_request_fixture.h"

namespace beanpod::web::testing {
namespace {

using Lines = std::vector<std::string>;
// The default agent line that opens every composed block; its first 12 characters are "User-Agent:
// ", which later checks strip off to compare against the value alone.
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Shows the block order for a GET with no extras: agent, Accept, a Referer that repeats the
// request's own URL, then Accept-Language.
TEST_F(WebRequestTest, PlainGetSendsExactlyTheDefaultBlock) {
    sim.route("GET", "/p/q", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    std::vector<Text> heads;
    // The "%E4" escape in the query must reach the request line exactly as written, neither
    // decoded nor escaped again.
    const std::string url = http("/p/q?x=1&y=%E4");
    // sent_heads receives one entry per head sent, so a call with no redirect leaves exactly one.
    auto result = WebRequest({.url = url, .sent_heads = &heads});

    EXPECT_EQ(result.body, "hello");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(request_line(heads[0]), "GET /p/q?x=1&y=%E4 HTTP/1.1");
    EXPECT_EQ(block_lines(heads[0]),
              (Lines{kAgent, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}));
    // Nothing of libcurl's own beyond Host and the agent, and no trailing junk.
    EXPECT_TRUE(heads[0].ends_with("Accept-Language: zh-cn\r\n\r\n"));
    // The server-side record confirms that jdsim parsed the same target and query the client
    // composed.
    auto seen = sim.last_request_to("/p/q");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->target, "/p/q?x=1&y=%E4");
    EXPECT_EQ(seen->query("x"), "1");
}

// A space or control byte in a caller's URL is sent escaped, so it can
// never end the request line early; every other byte goes as given.
TEST_F(WebRequestTest, SpacesAndControlBytesInThePathAreEscapedOnTheWire) {
    // Each case pairs the path given with the form expected on the wire: space, DEL, control bytes
    // and tab become %XX, while high bytes and an existing "%41" pass through unchanged.
    const struct {
        std::string path;
        std::string sent;
    } cases[] = {
        {"/e?q=a b", "/e?q=a%20b"},
        {"/e?q=\x7F\x01\t", "/e?q=%7F%01%09"},
        {"/e?q=\xC9\xCC&r=%41", "/e?q=\xC9\xCC&r=%41"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        std::vector<Text> heads;
        WebRequest({.url = http(c.path), .sent_heads = &heads});
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(request_line(heads[0]), "GET " + c.sent + " HTTP/1.1");
    }
}

// A line break that reaches a header from outside (a value cut from a
// reply into a URL, a cookie that a server set with a lone CR, a cookie text
// read from a file) never starts a header line of its own, whatever the
// operation: the server sees every injected name inside another line.
TEST_F(WebRequestTest, LineBreaksFromOutsideNeverStartAHeaderLine) {
    // The first Set-Cookie hides a lone CR followed by an injected header name; the reply must not
    // let it through as a cookie or as a header.
    jdsim::RawServer raw(jdsim::RawServer::Behaviour::Reply,
                         "HTTP/1.1 200 OK\r\nSet-Cookie: evil=1\rX-Injected: 2; path=/\r\n"
                         "Set-Cookie: good=1\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    const std::string base = "http://" + raw.host();
    // A present cookie text, so the raw server's cookies merge into it and not into the shared
    // store.
    Text session = "s=1";
    // The URL carries CRLF plus a header name; it must reach the wire escaped, not as a new line.
    const auto first = WebRequest({.url = base + "/a?id=1\r\nX-Injected: 1", .cookies = session});
    ASSERT_TRUE(first.answered);
    // Only the well-formed cookie is merged; the one holding a CR is dropped whole.
    EXPECT_EQ(session, "good=1; s=1") << "a cookie with a control byte is refused";

    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        // (A cookie text of its own keeps the raw server's cookies out of
        // the process-wide store, which later tests share.)
        {"bare LF in a URL",
         [&] {
             Text cookies;
             WebRequest({.url = base + "/b?id=1\nX-Injected: 1", .cookies = cookies});
         }},
        {"CRLF in a WinHttp URL",
         [&] { WebRequestWinHttp({.url = base + "/c?id=1\r\nX-Injected: 1"}); }},
        {"cookie text with a CR",
         [&] {
             Text cookies = "s=1\rX-Injected: 1";
             WebRequest({.url = base + "/d", .cookies = cookies});
         }},
        {"WinHttp cookie text with an LF",
         [&] {
             Text cookies = "s=1\nX-Injected: 1";
             WebRequestWinHttp({.url = base + "/e", .cookies = cookies});
         }},
    };
    // Each call sends exactly one head to the raw server; only what it sent is checked, not the
    // reply.
    for (const auto& c : calls) c.call();

    const std::vector<std::string> heads = raw.received();
    // One head from the first call plus one per entry in calls, so a call that sent nothing or
    // sent twice fails here.
    ASSERT_EQ(heads.size(), 1 + std::size(calls));
    for (const std::string& head : heads) {
        SCOPED_TRACE(head);
        // Every piece between any two line-break bytes, as a lenient server reads lines.
        std::size_t start = 0;
        // Loops while start <= size so the piece after the last break is also checked; at the end
        // find_first_of gives npos, min clamps it to size, and start = size + 1 stops the loop.
        while (start <= head.size()) {
            const std::size_t end = std::min(head.find_first_of("\r\n", start), head.size());
            // "X-Injected:" is 11 characters, so this compares exactly the start of each piece
            // against the injected name.
            EXPECT_NE(head.substr(start, 11), "X-Injected:");
            start = end + 1;
        }
    }
    // The Referer carries the URL with CR and LF turned into %0D%0A, the same escaping the request
    // line uses.
    EXPECT_NE(heads[0].find("\r\nReferer: " + base + "/a?id=1%0D%0AX-Injected: 1\r\n"),
              std::string::npos)
        << "the Referer names the URL with its line break escaped, as the request line does";
}

// One header-block case: method is the numeric operation code, extra holds the caller's header
// lines, and expected lists the lines after the agent, in order.
struct BlockCase {
    const char* name;
    int method;
    std::string extra;
    std::string cookie;    // given as a present cookie text when not "-"
    Lines expected;        // after the User-Agent line
    std::string url = {};  // empty: the test's plain address
};

// Checks which default lines are added, skipped or kept beside the caller's own, for each method
// and cookie form.
TEST_F(WebRequestTest, HeaderBlockFollowsTheCompositionRules) {
    sim.route("", "/b", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    const std::string url = https("/b");
    // Header names in the query must not count as caller headers and suppress the defaults.
    const std::string tricky = https("/b?a=Content-Type:x&b=Accept-Language:y&c=Accept:z");
    const std::vector<BlockCase> cases = {
        {"post with a referer only",
         1,
         "Referer: http://r/",
         "-",
         {"Referer: http://r/", "Accept: */*", "Accept-Language: zh-cn",
          "Content-Type: application/x-www-form-urlencoded"}},
        {"own accept-language kept single",
         0,
         "Accept-Language: en",
         "-",
         {"Accept-Language: en", "Accept: */*", "Referer: " + url}},
        {"lower-case accept still gets the default",
         0,
         "accept: text/x",
         "-",
         {"accept: text/x", "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
        {"cookie text as a value",
         0,
         "",
         "a=1; b=2",
         {"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn", "Cookie: a=1; b=2"}},
        {"cookie text as a whole line",
         0,
         "",
         "Cookie: z=9",
         {"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn", "Cookie: z=9"}},
        {"present but empty cookie text sends no cookie line",
         0,
         "",
         "",
         {"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
        {"put gets no content type",
         3,
         "",
         "-",
         {"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
        {"an empty header value goes out empty",
         0,
         "X-Empty:",
         "-",
         {"X-Empty:", "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
        // The names are looked for in the caller's lines, never in the URL
        // that goes into the Referer line.
        {"header names in the query keep a post's defaults",
         1,
         "",
         "-",
         {"Accept: */*", "Referer: " + tricky, "Accept-Language: zh-cn",
          "Content-Type: application/x-www-form-urlencoded"},
         tricky},
        {"header names in the query keep a get's defaults",
         0,
         "X-A: 1",
         "-",
         {"X-A: 1", "Accept: */*", "Referer: " + tricky, "Accept-Language: zh-cn"},
         tricky},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Text> heads;
        Text cookie = c.cookie;
        // An empty url in the case means the plain "/b" address.
        WebRequestArgs args{.url = c.url.empty() ? url : c.url,
                            .method = c.method,
                            .extra_headers = c.extra,
                            .sent_heads = &heads};
        // "-" leaves cookies unset; any other value, including "", makes a present cookie text, so
        // the empty case sends no Cookie line yet stays off the shared store.
        if (c.cookie != "-") args.cookies = cookie;
        auto result = WebRequest(args);
        EXPECT_EQ(result.body, "ok");
        ASSERT_EQ(heads.size(), 1u);
        // The agent line must come first and is then removed so expected can list only the lines
        // after it.
        Lines lines = block_lines(heads[0]);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), kAgent);
        lines.erase(lines.begin());
        // Content-Length belongs to the body, not to the composed block.
        std::erase_if(lines, [](const std::string& l) { return l.starts_with("Content-Length:"); });
        EXPECT_EQ(lines, c.expected);
        // What the server read is what the block says.
        const auto seen = sim.last_request_to("/b");
        ASSERT_TRUE(seen);
        // Only method 1 makes the server see a form Content-Type; PUT (3) and the GETs see none.
        EXPECT_EQ(seen->header("Content-Type"),
                  c.method == 1 ? "application/x-www-form-urlencoded" : "");
    }
}

// A caller's agent line in any case replaces the default, and the caller's lines keep their order
// ahead of the defaults.
TEST_F(WebRequestTest, CallerAgentReplacesTheDefault) {
    std::vector<Text> heads;
    WebRequest({.url = http("/ua"),
                .extra_headers = "user-agent: Custom/1.0\r\nX-A: 1",
                .sent_heads = &heads});
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(block_lines(heads[0]), (Lines{"user-agent: Custom/1.0", "X-A: 1", "Accept: */*",
                                            "Referer: " + http("/ua"), "Accept-Language: zh-cn"}));
}

// Maps method numbers to verbs: out-of-range 9 and -1 fall back to GET, and a GET sends no body
// even when post_text is set.
TEST_F(WebRequestTest, MethodNumbersAndBodies) {
    sim.route("", "/m", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + ":" + req.body, "text/plain");
    });
    struct Case {
        int method;
        std::string verb;
        std::string post_text;
        std::string post_bytes;
        std::string body_seen;
    };
    // The fifth case gives both post_text and post_bytes; the bytes are sent, embedded NUL and
    // 0xFF included, and the text is ignored.
    const std::vector<Case> cases = {
        {9, "GET", "ignored", "", ""},
        {-1, "GET", "", "", ""},
        {0, "GET", "not sent", "", ""},
        {1, "POST", "a=1&b=2", "", "a=1&b=2"},
        {1, "POST", "text", std::string("b\0y\xff", 4), std::string("b\0y\xff", 4)},
        {3, "PUT", "put-body", "", "put-body"},
        {4, "OPTIONS", "", "", ""},
        {5, "DELETE", "d", "", "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        std::vector<Text> heads;
        auto result = WebRequest({.url = http("/m"),
                                  .method = c.method,
                                  .post_text = c.post_text,
                                  .post_bytes = c.post_bytes,
                                  .sent_heads = &heads});
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(request_line(heads[0]), c.verb + " /m HTTP/1.1");
        EXPECT_EQ(result.body, c.verb + ":" + c.body_seen);
    }
    // HEAD: a response without a body ends the call at once.
    std::vector<Text> heads;
    // Method 2 sends HEAD; the reply head is returned without waiting for a body.
    auto head = WebRequest({.url = http("/m"), .method = 2, .sent_heads = &heads});
    EXPECT_TRUE(head.body.empty());
    EXPECT_TRUE(head.returned_headers.starts_with("HTTP/1.1 200"));
    EXPECT_EQ(request_line(heads.at(0)), "HEAD /m HTTP/1.1");
}

// A thread's calls share one libcurl handle, kept set up from call to call:
// each call still sends its own method, body, headers and target, and
// nothing of the call before it (a POST's body, a caller's agent, a proxy, a
// redirect hop's options).
TEST_F(WebRequestTest, CallsOnOneThreadSendNothingOfTheCallBefore) {
    sim.route("", "/seq", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + ":" + req.body, "text/plain");
    });
    // The hop answers a POST with 302, so the step through it expects "GET:" with no body.
    sim.route("", "/hop", [this](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", https("/seq"));
    });
    // Stands in for a proxy: it answers any request with "px" and records the head it got.
    jdsim::RawServer proxy(jdsim::RawServer::Behaviour::Reply,
                           "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\npx");
    Text cookies = "a=1";
    // One call in the sequence: body is what jdsim echoed, an empty agent means the default is
    // expected, and x_one says whether X-One must be seen.
    struct Step {
        WebRequestArgs args;
        std::string body;  // what came back: the method and body jdsim saw
        std::string agent;
        bool x_one = false;
    };
    const std::string custom = "Custom/1.0";
    const Step steps[] = {
        {{.url = https("/seq"),
          .method = 1,
          .post_text = "p=1",
          .extra_headers = "User-Agent: " + custom + "\r\nX-One: 1"},
         "POST:p=1",
         custom,
         true},
        {{.url = https("/seq")}, "GET:", "", false},
        // Through a proxy in plain HTTP: no cookie goes, and none is looked for.
        {{.url = http("/seq"), .proxy = proxy.host()}, "px", "", false},
        {{.url = https("/seq")}, "GET:", "", false},
        {{.url = https("/seq"), .method = 3, .post_text = "u=1"}, "PUT:u=1", "", false},
        {{.url = https("/seq"), .method = 1, .post_text = "q=2"}, "POST:q=2", "", false},
        {{.url = https("/hop"), .method = 1, .post_text = "r=3"}, "GET:", "", false},
        {{.url = https("/seq"), .method = 1, .post_text = "s=4"}, "POST:s=4", "", false},
        {{.url = https("/seq")}, "GET:", "", false},
    };
    // The whole sequence runs twice, with and without a cookie text, so state left by either mode
    // is caught in the other.
    for (const bool with_cookies : {true, false}) {
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE(::testing::Message()
                         << "step " << i << (with_cookies ? " with" : " without")
                         << " cookie text");
            WebRequestArgs args = steps[i].args;
            if (with_cookies) args.cookies = cookies;
            // Clearing before each direct step makes last_request_to report only this step's
            // request; proxy steps never reach jdsim, so nothing is cleared.
            if (steps[i].args.proxy.empty()) sim.clear_requests();
            const WebRequestResult result = WebRequest(args);
            EXPECT_EQ(result.body, steps[i].body);
            // A proxied request goes to the raw server, so jdsim has nothing to check for that
            // step.
            if (!steps[i].args.proxy.empty()) continue;
            const auto seen = sim.last_request_to("/seq");
            ASSERT_TRUE(seen);
            EXPECT_EQ(seen->header("User-Agent"),
                      steps[i].agent.empty() ? kAgent.substr(12) : steps[i].agent);
            EXPECT_EQ(seen->has_header("X-One"), steps[i].x_one);
            // Cookie a is sent only when the text is given; without it the shared store, which
            // never received a, is used.
            EXPECT_EQ(seen->cookie("a"), with_cookies ? "1" : "");
        }
    }
    // One proxied step per pass of the outer loop gives two heads.
    EXPECT_EQ(proxy.received().size(), 2u);
}

// An upper-case scheme still selects TLS, and the path and query keep their case.
TEST_F(WebRequestTest, UpperCaseSchemeAndHostConnectSecurely) {
    sim.route("GET", "/Case/Path", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("s", "text/plain");
    });
    auto result = WebRequest(
        {.url = "HTTPS://127.0.0.1:" + std::to_string(sim.https_port()) + "/Case/Path?Q=A"});
    EXPECT_EQ(result.body, "s");
    auto seen = sim.last_request_to("/Case/Path");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->scheme, "https");
    EXPECT_EQ(seen->target, "/Case/Path?Q=A");
}

// Set-Cookie is recognised in any case and collected in the order the headers came, without
// attributes.
TEST_F(WebRequestTest, SetCookieInAnyCaseIsHarvestedInHeaderOrder) {
    sim.script("GET", "/c",
               {.headers = {{"set-cookie", "a=1; path=/"},
                            {"Set-Cookie", "b=2"},
                            {"SET-COOKIE", "c=3; HttpOnly"}},
                .body = "x"});
    auto result = WebRequest({.url = http("/c")});
    EXPECT_EQ(result.returned_cookies, "a=1; b=2; c=3");
    EXPECT_NE(result.returned_headers.find("Set-Cookie: a=1; path=/\r\n"), std::string::npos);
    EXPECT_NE(result.returned_headers.find("Set-Cookie: c=3; HttpOnly\r\n"), std::string::npos);
    // The returned head spells every Set-Cookie name in one form, so the lower-case spelling the
    // server sent never appears.
    EXPECT_EQ(result.returned_headers.find("set-cookie"), std::string::npos);
    EXPECT_TRUE(result.returned_headers.ends_with("\r\n\r\n"));
}

// Merge rules: a new name is added, a value of "deleted" removes the name, and the result is
// rewritten as "name=value" joined by "; ".
TEST_F(WebRequestTest, PresentCookieTextIsMergedAndKeepsTheSharedStoreOut) {
    sim.script("GET", "/set",
               {.headers = {{"Set-Cookie", "pm_new=2; path=/"}, {"Set-Cookie", "pm_old=deleted"}}});
    sim.route("GET", "/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    Text cookies = "pm_old=1;pm_keep = 3";
    auto result = WebRequest({.url = http("/set"), .cookies = cookies});
    // "pm_keep = 3" comes out as "pm_keep=3", pm_old is removed by "deleted", and pm_new is added.
    EXPECT_EQ(cookies, "pm_new=2; pm_keep=3");
    EXPECT_EQ(result.returned_cookies, cookies);

    // The merged cookies went to the caller's text only, not to the store.
    EXPECT_EQ(WebRequest({.url = http("/echo")}).body.find("pm_"), std::string::npos);
    Text empty;
    EXPECT_EQ(WebRequest({.url = http("/echo"), .cookies = empty}).body, "");

    Text no_merge = "pm_x=1";
    // With auto_merge off the caller's text stays as given, and returned_cookies lists the reply's
    // cookies raw, "deleted" included.
    auto unmerged = WebRequest({.url = http("/set"), .cookies = no_merge, .auto_merge = false});
    EXPECT_EQ(no_merge, "pm_x=1");
    EXPECT_EQ(unmerged.returned_cookies, "pm_new=2; pm_old=deleted");
}

// Without cookie text every thread shares one process-wide store, filled from replies and sent on
// later calls.
TEST_F(WebRequestTest, AbsentCookieTextUsesOneStoreForTheProcess) {
    sim.script("GET", "/login", {.headers = {{"Set-Cookie", "shared_s=abc; path=/"}}});
    sim.route("GET", "/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    auto first = WebRequest({.url = https("/login")});
    EXPECT_EQ(first.returned_cookies, "shared_s=abc");
    std::string from_other_thread;
    // A call on a new thread sees the cookie the first thread's call stored.
    std::thread([&] { from_other_thread = WebRequest({.url = https("/echo")}).body; }).join();
    EXPECT_NE(from_other_thread.find("shared_s=abc"), std::string::npos);
    // A call with its own cookie text never sees the store.
    SessionCookies session("mine=1");
    EXPECT_EQ(WebRequest({.url = https("/echo"), .cookies = session}).body, "mine=1");
}

// An http start is followed through 302 to https; the 302 head is not kept in returned_headers.
TEST_F(WebRequestTest, RedirectsAreFollowedToHttpsAndOnlyTheFinalHeadIsKept) {
    sim.script("GET", "/start",
               {.status = 302, .headers = {{"Location", https("/end")}, {"Set-Cookie", "hop=1"}}});
    sim.route("GET", "/end", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "final=2");
        res.set_content("arrived", "text/plain");
    });
    Text cookies;
    auto followed = WebRequest({.url = http("/start"), .cookies = cookies});
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_TRUE(followed.returned_headers.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(followed.returned_headers.find("302"), std::string::npos);
    // Only the final reply's cookie is merged; the hop's hop=1 from the 302 is not in the text.
    EXPECT_EQ(cookies, "final=2");
    auto end = sim.last_request_to("/end");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->scheme, "https");

    // With no_redirect the 302 itself is the result, its Location and cookie included.
    auto stopped = WebRequest({.url = http("/start"), .no_redirect = true});
    EXPECT_TRUE(stopped.returned_headers.starts_with("HTTP/1.1 302"));
    EXPECT_NE(stopped.returned_headers.find("Location: " + https("/end")), std::string::npos);
    EXPECT_EQ(stopped.returned_cookies, "hop=1");
}

TEST_F(WebRequestTest, CookieTextFollowsRedirectsOnTheSameHostOnly) {
    sim.route("", "/seen", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " [" + req.get_header_value("Cookie") + "] " + req.body,
                        "text/plain");
    });
    // Same port as jdsim's plain listener but a different host name, so the redirect counts as
    // another host.
    const std::string other_host = "http://localhost:" + std::to_string(sim.http_port()) + "/seen";
    sim.script("", "/to-https", {.status = 302, .headers = {{"Location", https("/seen")}}});
    sim.script("", "/to-other", {.status = 302, .headers = {{"Location", other_host}}});
    sim.script("", "/temp", {.status = 307, .headers = {{"Location", "/seen"}}});
    sim.script("", "/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
    // The cookie text must never reach plain HTTP or another host, and must stay unchanged after
    // every call.
    Text cookies = "pt_key=secret";

    // A session never goes over plain HTTP, nor along a redirect from it.
    EXPECT_EQ(WebRequest({.url = http("/to-https"), .cookies = cookies}).body, "GET [] ");
    // Another host never sees it; a POST answered by 302 becomes a GET.
    EXPECT_EQ(
        WebRequest({.url = https("/to-other"), .method = 1, .post_text = "a=1", .cookies = cookies})
            .body,
        "GET [] ");
    // 307 repeats the POST with its body.
    EXPECT_EQ(
        WebRequest({.url = https("/temp"), .method = 1, .post_text = "a=1", .cookies = cookies})
            .body,
        "POST [pt_key=secret] a=1");
    // An endless chain ends like no answer at all.
    EXPECT_TRUE(WebRequest({.url = https("/loop"), .cookies = cookies}).body.empty());
    // The chain is cut after ten redirects: the first request plus ten follow-ups gives 11.
    EXPECT_EQ(sim.requests_to("/loop").size(), 11u);
    EXPECT_EQ(cookies, "pt_key=secret");
}

TEST_F(WebRequestTest, FailuresGiveAnEmptyBodyAndLeaveTheCookieTextAlone) {
    // Keeps the silent server's case to about half a second instead of the program's full
    // time-outs.
    use_short_time_outs();
    jdsim::RawServer silent(jdsim::RawServer::Behaviour::Silent);
    jdsim::RawServer drop(jdsim::RawServer::Behaviour::Drop);
    // A port on which nothing listens, so the connection is refused at once.
    const jdsim::RefusedPort refused;
    const int refused_port = refused.port();
    const std::vector<std::pair<std::string, std::string>> targets = {
        {"refused port", "http://127.0.0.1:" + std::to_string(refused_port) + "/x"},
        {"server that never answers", "http://" + silent.host() + "/x"},
        {"dropped connection", "http://" + drop.host() + "/x"},
        {"no host", "http:///x"},
        {"port out of range", "http://127.0.0.1:70000/x"},
        // The host is all up to the first "/": no machine has such a name.
        {"user information before the host", "http://jd@" + sim.http_host() + "/x"},
    };
    for (const auto& [name, url] : targets) {
        SCOPED_TRACE(name);
        Text cookies = "a=1;b = 2";
        auto result = WebRequest({.url = url, .cookies = cookies});
        EXPECT_TRUE(result.body.empty());
        EXPECT_TRUE(result.returned_headers.empty());
        EXPECT_TRUE(result.returned_cookies.empty());
        // On failure the cookie text is left byte for byte, "b = 2" unnormalised.
        EXPECT_EQ(cookies, "a=1;b = 2");
    }
}

// Certificates are trusted only through the configured CA file; a new setting replaces the kept
// trust store.
TEST_F(WebRequestTest, UntrustedCertificateIsRefusedUntilItsCaIsSet) {
    jdsim::JdSim stranger;  // its certificate is in no CA file we trust
    sim.route("GET", "/t", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("t", "text/plain");
    });
    stranger.route("GET", "/t", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("t", "text/plain");
    });
    EXPECT_EQ(WebRequest({.url = https("/t")}).body, "t");
    EXPECT_EQ(WebRequest({.url = "https://" + stranger.https_host() + "/t"}).body, "");
    // The refusal happens during the TLS handshake, before any HTTP request reaches the stranger.
    EXPECT_TRUE(stranger.requests().empty());
    // The trust store is kept between connections: a new setting must replace it.
    TransportConfig config;
    config.extra_ca_file = stranger.ca_file();
    set_transport_config(config);
    EXPECT_EQ(WebRequest({.url = "https://" + stranger.https_host() + "/t"}).body, "t");
}

// The system's CAs come from the hashed directory, and from the bundle for
// what the directory lacks.
TEST_F(WebRequestTest, SystemCertificatesComeFromTheHashedDirectoryOrTheBundle) {
    namespace fs = std::filesystem;
    jdsim::JdSim system_signed;  // stands for a server with a public certificate
    system_signed.route("GET", "/t", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("t", "text/plain");
    });
    // No extra CA: jdsims' certificates share their subject, and one in the
    // store would hide the others from the look-ups.
    set_transport_config({});
    // A per-process directory under the temp path, holding a hashed copy of the certificate and an
    // empty directory.
    const fs::path dir = fs::temp_directory_path() / ("system-ca-" + std::to_string(getpid()));
    fs::create_directories(dir / "hashed");
    fs::create_directories(dir / "empty");
    std::FILE* pem = std::fopen(system_signed.ca_file().c_str(), "r");
    ASSERT_NE(pem, nullptr);
    X509* cert = PEM_read_X509(pem, nullptr, nullptr, nullptr);
    std::fclose(pem);
    ASSERT_NE(cert, nullptr);
    char hashed_name[16];
    // Names the copy by the OpenSSL subject hash in 8 hex digits plus ".0", the hashed-directory
    // convention; 10 characters and the NUL fit in 16.
    std::snprintf(hashed_name, sizeof hashed_name, "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    fs::copy_file(system_signed.ca_file(), dir / "hashed" / hashed_name);
    const std::string holds_it = system_signed.ca_file();
    const std::string lacks_it = sim.ca_file();  // another CA

    const struct {
        const char* name;
        // SystemTrust holds a bundle file first and a certificate directory second; "" means none.
        SystemTrust trust;
        bool trusted;
    } cases[] = {
        // Refusals first: a connection once made stays open for reuse.
        {"no system CAs at all", {"", ""}, false},
        {"in neither", {lacks_it, (dir / "empty").string()}, false},
        {"in the directory", {lacks_it, (dir / "hashed").string()}, true},
        {"in the bundle alone", {holds_it, (dir / "empty").string()}, true},
        {"in the bundle, no directory", {holds_it, ""}, true},
    };
    const std::string url = "https://" + system_signed.https_host() + "/t";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_system_trust(c.trust);
        // The second call checks that trust holds the same way on a further connection, not only
        // on the first.
        EXPECT_EQ(WebRequest({.url = url}).body, c.trusted ? "t" : "");
        EXPECT_EQ(WebRequest({.url = url}).body, c.trusted ? "t" : "") << "second connection";
    }
    // Restores the default system trust so later tests are not affected.
    set_system_trust(std::nullopt);
    fs::remove_all(dir);
}

TEST_F(WebRequestTest, HeaderBlockOverFiveThousandBytesIsReadWhole) {
    std::string reply = "HTTP/1.1 200 OK\r\n";
    // 80 padding lines of 111 or 112 bytes each give about 8950 bytes of head, well over 8000.
    for (int i = 0; i < 80; ++i)
        reply += "X-Pad-" + std::to_string(i) + ": " + std::string(100, 'p') + "\r\n";
    // A lower-case-mixed Set-Cookie placed last in the long head must still be found.
    reply += "set-COOKIE: late=1; path=/\r\nContent-Length: 4\r\n\r\nbody";
    jdsim::RawServer server(jdsim::RawServer::Behaviour::Reply, reply);
    auto result = WebRequest({.url = "http://" + server.host() + "/big"});
    EXPECT_EQ(result.body, "body");
    EXPECT_GT(result.returned_headers.size(), 8000u);
    EXPECT_EQ(result.returned_cookies, "late=1");
}

TEST_F(WebRequestTest, ProxyGetsTheAbsoluteTargetOrATunnelRequest) {
    jdsim::RawServer proxy(jdsim::RawServer::Behaviour::Reply,
                           "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\npx");
    // Through a proxy a plain URL goes in absolute form, with the scheme, host and port in the
    // request line.
    auto result = WebRequest({.url = "http://jd.invalid:8080/a?b=1", .proxy = proxy.host()});
    EXPECT_EQ(result.body, "px");
    // A secure URL without port or path: a tunnel to the lowercased host on 443.
    proxy.set_reply(jdsim::RawServer::Behaviour::Reply,
                    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    Text cookies = "a=1";
    // No port and no path: the tunnel request names the lowercased host and port 443; the proxy
    // answers 403, so the call fails with no body.
    auto tunnel =
        WebRequest({.url = "https://JD.INVALID", .cookies = cookies, .proxy = proxy.host()});
    EXPECT_TRUE(tunnel.body.empty());
    EXPECT_EQ(cookies, "a=1");

    auto heads = proxy.received();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_TRUE(heads[0].starts_with("GET http://jd.invalid:8080/a?b=1 HTTP/1.1\r\n")) << heads[0];
    EXPECT_TRUE(heads[1].starts_with("CONNECT jd.invalid:443 HTTP/1.1\r\n")) << heads[1];
    // The request's own headers never reach the proxy in a tunnel request.
    EXPECT_EQ(heads[1].find("Cookie"), std::string::npos);
}

TEST_F(WebRequestTest, CutOffBodyReturnsWhatArrived) {
    use_short_time_outs();
    // The head promises 100 bytes but only 10 arrive before the server holds the connection open;
    // the short stall limit ends the wait.
    jdsim::RawServer server(
        jdsim::RawServer::Behaviour::ReplyAndHold,
        "HTTP/1.1 200 OK\r\nSet-Cookie: part=1\r\nContent-Length: 100\r\n\r\n0123456789");
    Text cookies;
    auto result = WebRequest({.url = "http://" + server.host() + "/cut", .cookies = cookies});
    // The partial body is returned and the cookie from the head is still merged.
    EXPECT_EQ(result.body, "0123456789");
    EXPECT_EQ(cookies, "part=1");
}

TEST_F(WebRequestTest, ConcurrentRequestsMergeIntoOneSessionWithoutLoss) {
    sim.route("GET", "/grant", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", req.get_param_value("name") + "=v; path=/");
        res.set_content("ok", "text/plain");
    });
    // One session shared by two threads, each adding 40 cookies through its own requests.
    SessionCookies session("start=1");
    constexpr int kPerThread = 40;
    auto worker = [&](const std::string& prefix) {
        for (int i = 0; i < kPerThread; ++i) {
            WebRequest(
                {.url = http("/grant?name=" + prefix + std::to_string(i)), .cookies = session});
        }
    };
    std::thread a(worker, "a");
    std::thread b(worker, "b");
    a.join();
    b.join();
    const Text all = session.get();
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < kPerThread; ++i) {
            const std::string item = std::string(prefix) + std::to_string(i) + "=v";
            // Each item must be followed by the "; " separator or end the text, so a longer name
            // or value that merely starts with it does not count.
            EXPECT_TRUE(all.find(item + ";") != std::string::npos || all.ends_with(item)) << item;
        }
    }
    // The starting cookie survives all 80 concurrent merges.
    EXPECT_NE(all.find("start=1"), std::string::npos);
}

TEST_F(WebRequestTest, ConnectionsAreReusedAcrossCallsAndOperations) {
    sim.route("GET", "/r", [](const httplib::Request& req, httplib::Response& res) {
        // The reply is the client's port as the server saw it, so equal replies mean one
        // connection.
        res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    Text cookies;
    const Text first = WebRequest({.url = https("/r"), .cookies = cookies}).body;
    const Text second = WebRequest({.url = https("/r"), .cookies = cookies}).body;
    // WebRequestWinHttp reuses the same connection as WebRequest; its result gives the body as
    // text.
    const Text third = WebRequestWinHttp({.url = https("/r"), .cookies = cookies}).text;
    EXPECT_FALSE(first.empty());
    // The same client port: one connection served all three calls.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
}

}  // namespace
}  // namespace beanpod::web::testing
