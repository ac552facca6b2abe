/*
 * Checks account lookups against the simulated server that LoginFixture sets up: the parsing of
 * the JSONP account and bean-balance replies, the queries that send them, and logout. Results keep
 * two failures apart. A reply that never comes leaves answered false, while a refusal from the
 * server sets answered true with ok false. The avatar is fetched in a second request without
 * cookies, and a bad or missing avatar only leaves the picture empty.
 */
#include "login/account_info.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/picture.h"
#include "hang_up_listener.h"
#include "login/bean_balance.h"
#include "login/logout_request.h"
#include "login_fixture.h"

namespace beanpod::login {
namespace {

using testing::LoginFixture;

class AccountTest : public LoginFixture {};

TEST_F(AccountTest, ReadsTheAccountReply) {
    // nick defaults to "", so each failing case gives only five fields.
    const struct {
        const char* name;
        const char* reply;
        bool ok;
        const char* account;
        const char* avatar;
        const char* nick = "";
    } cases[] = {
        {"normal",
         "jsonpUserinfo({\"nickName\":\"n\",\"realName\":\"jd_r\",\"imgUrl\":\"//img/a.png\"})",
         true, "jd_r", "//img/a.png", "n"},
        {"empty nickname", "jsonpUserinfo({\"nickName\":\"\",\"realName\":\"jd_r\"})", false, "",
         ""},
        {"no nickname", "jsonpUserinfo({\"realName\":\"jd_r\"})", false, "", ""},
        {"no call marker", "({\"nickName\":\"n\",\"realName\":\"jd_r\"})", false, "", ""},
        {"no closing parenthesis", "jsonpUserinfo({\"nickName\":\"n\"}", false, "", ""},
        {"')' in the name cuts the JSON",
         "jsonpUserinfo({\"nickName\":\"n\",\"realName\":\"a)b\"})", false, "", ""},
        {"not JSON", "jsonpUserinfo(<html>)", false, "", ""},
        {"empty", "", false, "", ""},
    };
    for (const auto& c : cases) {
        const AccountReply reply = read_account_reply(c.reply);
        EXPECT_EQ(reply.ok, c.ok) << c.name;
        EXPECT_EQ(reply.name, c.account) << c.name;
        EXPECT_EQ(reply.avatar_address, c.avatar) << c.name;
        EXPECT_EQ(reply.nick_name, c.nick) << c.name;
    }
}

TEST_F(AccountTest, LoggedInCookiesGiveNameAndAvatar) {
    Text jar = session_cookie_text();
    const AccountInfo info = query_account_info(settings, jar);
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.name, "beanpod_user");
    EXPECT_EQ(app::decode_picture(info.avatar).width, 80);

    const auto sent = sim.last_request_to("/user/petName/getUserInfoForMiniJd.action");
    ASSERT_TRUE(sent);
    // The query has an empty first parameter ("?&"), the callback name and a 13-digit value.
    EXPECT_TRUE(std::regex_match(
        sent->target,
        std::regex(
            R"(/user/petName/getUserInfoForMiniJd\.action\?&callback=jsonpUserinfo&_=\d{13})")))
        << sent->target;
    EXPECT_EQ(sent->header("Referer"), "https://" + sim.https_host() + "/");
    // The thor cookie sent must be the session the simulator opened.
    EXPECT_EQ(sent->cookie("thor"), login.last_session());
    const auto avatar = sim.last_request_to("/i.imageUpload/avatar.png");
    ASSERT_TRUE(avatar);
    EXPECT_FALSE(avatar->has_header("Cookie")) << "the avatar goes without the account's cookies";
}

TEST_F(AccountTest, ExpiredOrMissingSessionFails) {
    Text jar = session_cookie_text();
    login.expire_sessions();
    // An expired session fails just as an empty jar does below.
    EXPECT_FALSE(query_account_info(settings, jar).ok);
    Text none;
    const AccountInfo refused = query_account_info(settings, none);
    EXPECT_FALSE(refused.ok);
    // A refusal from the server counts as an answer.
    EXPECT_TRUE(refused.answered) << "JD's own answer: a verdict";

    // No reply at all: no verdict either way.
    jdsim::HangUpListener dropping;
    // Both hosts point at a listener that hangs up, so neither the account query nor the balance
    // query gets any reply.
    settings.set_endpoint(settings::Role::JD_PASSPORT, dropping.host());
    settings.set_endpoint(settings::Role::JD_HOME, dropping.host());
    const AccountInfo info = query_account_info(settings, jar);
    EXPECT_FALSE(info.ok);
    EXPECT_FALSE(info.answered);
    const BeanBalance balance = query_bean_balance(settings, cookies);
    EXPECT_FALSE(balance.ok);
    EXPECT_FALSE(balance.answered);
}

TEST_F(AccountTest, BrokenAvatarStillCountsAsLoggedIn) {
    Text jar = session_cookie_text();
    // The avatar request now returns HTML, which does not decode as a picture.
    sim.script("GET", "/i.imageUpload/avatar.png",
               testing::reply_with("<html>not a picture</html>"));
    const AccountInfo info = query_account_info(settings, jar);
    EXPECT_TRUE(info.ok);
    EXPECT_TRUE(app::decode_picture(info.avatar).empty());

    jdsim::HangUpListener dropping;
    // The avatar address points at a host that hangs up. The account still reads as logged in with
    // its name, and the avatar stays "".
    sim.script(
        "GET", "/user/petName/getUserInfoForMiniJd.action",
        testing::reply_with("jsonpUserinfo({\"nickName\":\"n\",\"realName\":\"r\",\"imgUrl\":\"//" +
                            dropping.host() + "/a.png\"})"));
    const AccountInfo dropped = query_account_info(settings, jar);
    EXPECT_TRUE(dropped.ok);
    EXPECT_EQ(dropped.name, "r");
    EXPECT_EQ(dropped.avatar, "");
}

TEST_F(AccountTest, ReadsTheBalance) {
    const struct {
        const char* reply;
        bool ok;
        const char* balance;
    } cases[] = {
        {"jQuery1({\"jingdou\":1234,\"x\":1})", true, "1234"},
        {"jQuery1({\"jingdou\":\"56\",\"x\":1})", true, "\"56\""},
        {"jQuery1({\"jingdou\":99})", true, ""},
        {"jQuery1({\"jingdou\" : 5,\"x\":1})", true, ""},
        {"jQuery1({\"error\":\"NotLogin\"})", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        const BeanBalance balance = read_bean_balance(c.reply);
        EXPECT_EQ(balance.ok, c.ok) << c.reply;
        EXPECT_EQ(balance.balance, c.balance) << c.reply;
    }
}

TEST_F(AccountTest, QueriesTheBalanceWithTheSessionCookies) {
    cookies.set(session_cookie_text());
    const BeanBalance balance = query_bean_balance(settings, cookies);
    EXPECT_TRUE(balance.ok);
    EXPECT_EQ(balance.balance, "1234");
    const auto sent = sim.last_request_to("/2014/data/account/profile.action");
    ASSERT_TRUE(sent);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        sent->target, m,
        std::regex(
            R"(/2014/data/account/profile\.action\?t=(\d{13})&callback=jQuery\d{7}&_=(\d{13}))")))
        << sent->target;
    // The target has the same 13-digit value twice and a callback of jQuery plus seven digits.
    EXPECT_EQ(m[1], m[2]) << "one timestamp used twice";
    EXPECT_EQ(sent->header("Referer"), "https://" + sim.https_host() + "/");

    login.expire_sessions();
    // Once the session has expired, the same cookie store no longer gets a balance.
    EXPECT_FALSE(query_bean_balance(settings, cookies).ok);
}

TEST_F(AccountTest, LogoutClearsTheSessionCookies) {
    // An unrelated cookie goes in front of the session cookies. Logout must close the session on
    // the server, remove only the session cookies and send ltype=logout.
    cookies.set("keep=1; " + session_cookie_text());
    const Text thor = login.last_session();
    request_logout(settings, cookies);
    EXPECT_FALSE(login.session_open(thor));
    EXPECT_EQ(cookies.get(), "keep=1");
    const auto sent = sim.last_request_to("/uc/login");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->target, "/uc/login?ltype=logout");
}

TEST_F(AccountTest, FailedLogoutRequestIsNotNoticed) {
    cookies.set("a=1");
    // If the logout request gets no reply, the cookies stay as they were and nothing else happens.
    jdsim::HangUpListener dropping;
    settings.set_endpoint(settings::Role::JD_PASSPORT, dropping.host());
    request_logout(settings, cookies);
    EXPECT_EQ(cookies.get(), "a=1");
}

}  // namespace
}  // namespace beanpod::login
