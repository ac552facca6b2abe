// What a misbehaving server can make a request hold: time (a dripping
// server, a stopped task), memory (a huge body, a Set-Cookie flood), and the
// session's secrets (a redirect down to plain http). Over real sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fstream>
#include <map>
#include <sstream>

#include "greedy_replies.h"
#include "log/log.h"
#include "raw_server.h"
#include "scratch_dir.h"
#include "web/cookies.h"
#include "web/curl_exchange.h"
#include "web/response_head.h"
#include "web/web_request.h"
#include "web/winhttp_status.h"
#include "web_request_fixture.h"

namespace beanpod::web::testing {
namespace {

using namespace std::chrono_literals;

// A whole reply that takes about 4 s to drip out at 100 ms a byte: a call
// that returns without an answer was ended by the client, not by the server.
const std::string kDripReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab";
constexpr auto kDripInterval = 100ms;

class MisbehavingServerTest : public WebRequestTest {
protected:
    void set_limits(int overall_ms, std::size_t max_body = 0) const {
        TransportConfig config;
        config.extra_ca_file = sim.ca_file();
        config.overall_timeout_ms = overall_ms;
        if (max_body) config.max_body_bytes = max_body;
        set_transport_config(config);
    }
};

TEST_F(MisbehavingServerTest, DrippingServerCannotHoldACallPastTheOverallLimit) {
    set_limits(500);
    jdsim::RawServer drip(jdsim::RawServer::Behaviour::Drip, kDripReply);
    drip.set_drip_interval(kDripInterval);
    const std::string url = "http://" + drip.host() + "/";

    Text cookies = "keep=1";
    // The whole reply would arrive, and count as an answer, had the limit not ended the call.
    const auto plain = WebRequest({.url = url, .cookies = cookies});
    EXPECT_FALSE(plain.answered);
    EXPECT_TRUE(plain.body.empty());
    EXPECT_EQ(cookies, "keep=1");

    // Its own phase limit is 1 s.
    const auto winhttp = WebRequestWinHttp({.url = url, .timeout_seconds = 1});
    EXPECT_FALSE(winhttp.answered);
    EXPECT_EQ(winhttp.status, Text(winhttp_status::kReceiveError));
}

// A stop lets the request in hand finish when its reply is on the way (the
// task's item in hand completes), and cuts off one that dawdles.
TEST_F(MisbehavingServerTest, ClearedTaskFlagEndsOnlyARequestThatDawdles) {
    jdsim::RawServer drip(jdsim::RawServer::Behaviour::Drip, kDripReply);
    struct Case {
        std::chrono::milliseconds interval;  // 41 bytes: 0.2 s, or over 4 s in all
        bool answered;
    };
    for (const Case& c : {Case{5ms, true}, Case{kDripInterval, false}}) {
        drip.set_drip_interval(c.interval);
        const std::string url = "http://" + drip.host() + "/";
        for (const bool winhttp : {false, true}) {
            SCOPED_TRACE(std::string(winhttp ? "WebRequestWinHttp" : "WebRequest") +
                         (c.answered ? ", quick reply" : ", dawdling reply"));
            std::atomic<bool> running{true};
            bool answered = !c.answered;
            // Counted before the call starts: a quick call may be received at once.
            const std::size_t seen = drip.received().size();
            std::thread call([&] {
                answered = winhttp ? WebRequestWinHttp({.url = url, .running = &running}).answered
                                   : WebRequest({.url = url, .running = &running}).answered;
            });
            while (drip.received().size() == seen)
                std::this_thread::yield();  // the call is in hand
            running = false;
            call.join();
            EXPECT_EQ(answered, c.answered);
        }

        // A request made after the stop (the next step of the item in hand)
        // goes out, under the same grace.
        std::atomic<bool> stopped{false};
        const int before = drip.connections();
        EXPECT_EQ(WebRequest({.url = url, .running = &stopped}).answered, c.answered);
        EXPECT_EQ(drip.connections(), before + 1);
    }
}

TEST_F(MisbehavingServerTest, DowngradeRedirectCarriesNoSecret) {
    jdsim::serve_downgrade_redirect(sim, "/secure", "/plain");
    Text cookies = "pt_key=secret";
    const auto plain = WebRequest({.url = https("/secure"),
                                   .cookies = cookies,
                                   .extra_headers = "Authorization: Bearer token"});
    EXPECT_EQ(Text(plain.body), "landed");
    const auto winhttp = WebRequestWinHttp(
        {.url = https("/secure"), .cookies = cookies, .site_user = "u", .site_password = "p"});
    EXPECT_EQ(winhttp.text, "landed");

    const auto landed = sim.requests_to("/plain");
    ASSERT_EQ(landed.size(), 2u);
    for (const auto& request : landed) {
        EXPECT_EQ(request.scheme, "http");
        EXPECT_FALSE(request.has_header("Cookie"));
        EXPECT_FALSE(request.has_header("Authorization"));
    }
    // The first hop, over TLS, had them.
    EXPECT_EQ(sim.requests_to("/secure").front().cookie("pt_key"), "secret");
}

TEST(RedirectCarry, HostAndScheme) {
    struct Case {
        const char* from;
        const char* to;
        bool carries;
    };
    const Case cases[] = {
        {"https://a.jd.example/x", "https://a.jd.example/y", true},
        {"https://a.jd.example/x", "https://A.JD.example:8443/y", true},  // port and case
        {"http://a.jd.example/x", "https://a.jd.example/y", true},        // up to TLS
        {"http://a.jd.example/x", "http://a.jd.example/y", true},
        {"https://a.jd.example/x", "http://a.jd.example/y", false},  // down from TLS
        {"HTTPS://a.jd.example/x", "http://a.jd.example/y", false},
        {"https://a.jd.example/x", "https://b.jd.example/y", false},  // another host
        {"http://a.jd.example/x", "http://evil.example/y", false},
        {"https://a.jd.example/x", "https://a.jd.example.evil/y", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const RedirectCarry carry = redirect_carry(c.from, c.to);
        EXPECT_EQ(carry.cookies, c.carries);
        EXPECT_EQ(carry.authorization, c.carries);
        EXPECT_EQ(carry.site_credentials, c.carries);
    }
}

TEST_F(MisbehavingServerTest, BodyOverTheLimitFailsLikeACutBody) {
    constexpr std::size_t kLimit = 256 * 1024;
    set_limits(0, kLimit);
    jdsim::serve_huge_body(sim, "/announced", 3 * kLimit, true);
    jdsim::serve_huge_body(sim, "/chunked", 3 * kLimit, false);
    jdsim::serve_huge_body(sim, "/fits", kLimit, true);
    for (const char* path : {"/announced", "/chunked"}) {
        SCOPED_TRACE(path);
        const auto plain = WebRequest({.url = https(path)});
        EXPECT_TRUE(plain.answered);
        EXPECT_FALSE(plain.complete);
        EXPECT_LE(plain.body.size(), kLimit);
        const auto winhttp = WebRequestWinHttp({.url = https(path)});
        EXPECT_FALSE(winhttp.complete);
        EXPECT_EQ(winhttp.status, Text(winhttp_status::kReadError));
    }
    const auto fits = WebRequest({.url = https("/fits")});
    EXPECT_TRUE(fits.complete);
    EXPECT_EQ(fits.body.size(), kLimit);
}

TEST_F(MisbehavingServerTest, SetCookieFloodCannotSwellTheSession) {
    jdsim::serve_cookie_flood(sim, "/flood", 5000);
    jdsim::serve_cookie_flood(sim, "/flood2", 5000, "more");
    SessionCookies session("pt_key=k1; pt_pin=p1");
    const auto first = WebRequest({.url = https("/flood"), .cookies = session});
    EXPECT_TRUE(first.complete);
    const Text once = session.get();
    EXPECT_LE(once.size(), kMaxCookieTextBytes);
    EXPECT_NE(once.find("pt_key=k1"), Text::npos);
    EXPECT_NE(once.find("flood0=vvvvvvvv"), Text::npos);  // the first ones are kept

    // Another flood of new names: the session keeps its own and stays bounded.
    WebRequestWinHttp({.url = https("/flood2"), .cookies = session});
    const Text twice = session.get();
    EXPECT_LE(twice.size(), kMaxCookieTextBytes);
    EXPECT_NE(twice.find("pt_key=k1"), Text::npos);
    EXPECT_NE(twice.find("pt_pin=p1"), Text::npos);

    // Without a cookie text only the harvest is bounded.
    EXPECT_LE(WebRequest({.url = https("/flood")}).returned_cookies.size(), kMaxHarvestBytes);
}

TEST_F(MisbehavingServerTest, FailedRequestIsLoggedWithItsStepAndNoSecret) {
    const beanpod::testing::ScratchDir scratch;
    const std::string log_file = (scratch.path() / "web.log").string();
    ASSERT_TRUE(log::to_file(log_file));
    log::set_level(log::Level::warning);
    const jdsim::RefusedPort refused;
    Text cookies = "pt_key=secret-cookie";
    WebRequest({.url = "http://127.0.0.1:" + std::to_string(refused.port()) + "/a?token=secret-q",
                .cookies = cookies});
    log::set_level(log::Level::off);
    std::stringstream written;
    written << std::ifstream(log_file).rdbuf();
    const std::string line = written.str();
    EXPECT_NE(line.find("GET http://127.0.0.1:" + std::to_string(refused.port()) + "/a"),
              std::string::npos);
    // The step, then libcurl's own words.
    EXPECT_NE(line.find("connect or send: "), std::string::npos) << line;
    EXPECT_EQ(line.find("secret"), std::string::npos);
}

TEST(TransportSettings, ReadFromKeysWithDefaultsForWhatIsMissingOrOdd) {
    const std::map<std::string, std::string> keys = {{"ca_file", "/x/ca.pem"},
                                                     {"overall_timeout_ms", "5000"},
                                                     {"stall_timeout_ms", "-3"},
                                                     {"max_body_bytes", "many"}};
    const TransportConfig config = transport_config_from([&](std::string_view key) {
        const auto it = keys.find(std::string(key));
        return it == keys.end() ? Text() : Text(it->second);
    });
    const TransportConfig defaults;
    EXPECT_EQ(config.extra_ca_file, "/x/ca.pem");
    EXPECT_EQ(config.overall_timeout_ms, 5000);
    EXPECT_EQ(config.stall_timeout_ms, defaults.stall_timeout_ms);
    EXPECT_EQ(config.connect_timeout_ms, defaults.connect_timeout_ms);
    EXPECT_EQ(config.max_body_bytes, defaults.max_body_bytes);
    EXPECT_EQ(defaults.overall_timeout_ms, 60000);
}

}  // namespace
}  // namespace beanpod::web::testing
