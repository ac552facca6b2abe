// A login's cookies travel over TLS only: a request to an http:// address
// goes without any, whether the caller passed a cookie text, the session's
// jar or relied on the transport's shared store; the same request over
// https:// carries them.

#include <gtest/gtest.h>

#include "web/cookies.h"
#include "web/url.h"
#include "web_request_fixture.h"

namespace beanpod::web::testing {
namespace {

TEST_F(WebRequestTest, NoCookieReachesAPlainHttpAddress) {
    Text cookies = "thor=secret; pin=demo";
    SessionCookies jar{"thor=secret; pin=demo"};
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "https" : "http");
        const auto url = [&](const std::string& path) { return secure ? https(path) : http(path); };
        ASSERT_TRUE(WebRequest({.url = url("/text"), .cookies = cookies}).answered);
        ASSERT_TRUE(WebRequest({.url = url("/jar"), .cookies = jar}).answered);
        for (const char* path : {"/text", "/jar"}) {
            const auto seen = sim.last_request_to(path);
            ASSERT_TRUE(seen);
            EXPECT_EQ(seen->scheme, secure ? "https" : "http");
            EXPECT_EQ(seen->cookie("thor"), secure ? "secret" : "") << path;
            EXPECT_EQ(seen->has_header("Cookie"), secure) << path;
        }
        sim.clear_requests();
    }
    // The caller's cookie text is left as it was.
    EXPECT_EQ(cookies, "thor=secret; pin=demo");
}

TEST(EndpointBase, RolesAreAddressedOverTlsUnlessTheSettingNamesHttp) {
    EXPECT_EQ(endpoint_base("try.jd.com"), "https://try.jd.com");
    EXPECT_EQ(endpoint_base("127.0.0.1:8080"), "https://127.0.0.1:8080");
    EXPECT_EQ(endpoint_base("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
    EXPECT_EQ(endpoint_base("HTTPS://p.3.cn"), "HTTPS://p.3.cn");
    EXPECT_EQ(endpoint_host("http://127.0.0.1:8080"), "127.0.0.1:8080");
    EXPECT_EQ(endpoint_host("try.jd.com"), "try.jd.com");
}

}  // namespace
}  // namespace beanpod::web::testing
