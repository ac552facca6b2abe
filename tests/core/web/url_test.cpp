#include "web/url.h"

#include <gtest/gtest.h>

using namespace beanpod::web;

namespace {

TEST(UrlSplitting, Cases) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"http://127.0.0.1/a/b?x=1&Y=Z", "127.0.0.1", 80, "/a/b?x=1&Y=Z"},
        {"HTTPS://Passport.JD.example:8443/Uc/Login?R=1", "passport.jd.example", 8443,
         "/Uc/Login?R=1"},
        {"https://jd.example", "jd.example", 443, "/"},
        {"jd.example/p?q=1", "jd.example", 80, "/p?q=1"},
        {"http://localhost:12345", "localhost", 12345, "/"},
        // Hosts that also occur in the scheme name.
        {"https://s/x", "s", 443, "/x"},
        {"http://tp:81/y", "tp", 81, "/y"},
        // Odd host and port texts: the host ends at the first ":", the port
        // is read after the last one.
        {"https://h:/x", "h", 0, "/x"},
        {"http://u:p@Host:8080/x?y", "u", 8080, "/x?y"},
        {"https://h:99999999999/", "h", 2147483647, "/"},
        {"https:///p", "", 443, "/p"},
        {"http://h?q=/a", "h?q=", 80, "/a"},
        // A URL with GBK text: found by character, as everywhere else.
        {"http://h/\xC9\xCC\xC6\xB7?a=B", "h", 80, "/\xC9\xCC\xC6\xB7?a=B"},
        {"jd.example:82/\xB5\xEA", "jd.example", 82, "/\xB5\xEA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(url_host(c.url), c.host);
        EXPECT_EQ(url_port(c.url), c.port);
        EXPECT_EQ(url_path(c.url), c.path);
        // One parse gives all of them, and whether the scheme is https.
        const ParsedUrl parsed = parse_url(c.url);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_EQ(parsed.path, c.path);
        EXPECT_EQ(parsed.secure, std::string_view(c.url).substr(0, 5) == "https" ||
                                     std::string_view(c.url).substr(0, 5) == "HTTPS");
    }
}

}  // namespace
