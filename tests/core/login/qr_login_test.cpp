/*
 * Tests the QR login against the fixture's qr sim: classifying poll replies, fetching the code
 * picture with its token, polling through scan and confirm, and validating the ticket.
 * fetch_qr_code yields the token from the wlfstk_smdl cookie, and check_qr_state polls with that
 * token. A Confirmed poll's ticket goes to validate_qr_ticket, which stores the session cookies
 * only when the ticket is accepted. Reply texts are classified as the bytes the server sends, so
 * messages are turned into GBK first.
 */
#include "login/qr_login.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/picture.h"
#include "login_fixture.h"
#include "text/charset.h"

namespace beanpod::login {
namespace {

using testing::LoginFixture;

class QrLoginTest : public LoginFixture {};

TEST_F(QrLoginTest, ClassifiesStateRepliesInTableOrder) {
    // The classifier works on GBK bytes, so the UTF-8 literals are converted as the server would
    // send them.
    const Text waiting =
        text::utf8_to_gbk("jQuery1({\"code\" : 201, \"msg\" : \"二维码未扫描 ，请扫描二维码\"})");
    const Text expired = text::utf8_to_gbk("({\"msg\" : \"二维码过期，请重新扫描\"})");
    const Text scanned = text::utf8_to_gbk("({\"msg\" : \"请手机客户端确认登录\"})");
    const Text expired_with_ticket =
        text::utf8_to_gbk("({\"msg\" : \"二维码过期\", \"ticket\" : \"T1\"})");
    const struct {
        Text reply;
        QrState state;
        Text ticket;
    } cases[] = {
        {waiting, QrState::Waiting, ""},
        {expired, QrState::Expired, ""},
        {scanned, QrState::Scanned, ""},
        {expired_with_ticket, QrState::Expired, ""},
        {"jQuery1({\n   \"code\" : 200,\n   \"ticket\" : \"AAEabc\"\n})", QrState::Confirmed,
         "AAEabc"},
        {"({\"ticket\" : \"\"})", QrState::Confirmed, ""},
        {"({\"ticket\":\"no spaces\"})", QrState::Confirmed, ""},
        {"({\"code\" : 500})", QrState::NoMatch, ""},
        {"", QrState::NoMatch, ""},
    };
    for (const auto& c : cases) {
        const QrCheck check = classify_qr_reply(c.reply);
        EXPECT_EQ(check.state, c.state) << c.reply;
        EXPECT_EQ(check.ticket, c.ticket) << c.reply;
    }
}

TEST_F(QrLoginTest, CodePictureIsAQrCodeAndItsTokenComesFromTheCookie) {
    const QrCode code = fetch_qr_code(settings, cookies);
    const app::Picture picture = app::decode_picture(code.picture);
    // The picture is square and at least 147 pixels wide.
    EXPECT_GE(picture.width, 147);
    EXPECT_EQ(picture.width, picture.height);
    EXPECT_EQ(code.token, qr.latest_token());
    // The token is the 32-character value the sim set in the wlfstk_smdl cookie.
    EXPECT_EQ(code.token.size(), 32u);
    EXPECT_NE(cookies.get().find("wlfstk_smdl=" + code.token), std::string::npos);

    const auto sent = sim.last_request_to("/show");
    ASSERT_TRUE(sent);
    // The t parameter is a 13-digit number.
    EXPECT_TRUE(std::regex_match(sent->target, std::regex(R"(/show\?appid=133&size=147&t=\d{13})")))
        << sent->target;
}

TEST_F(QrLoginTest, NoTokenCookieGivesAnEmptyToken) {
    // A reply without the token cookie still returns, with an empty token and the body passed
    // through unchecked as the picture.
    sim.script("GET", "/show", testing::reply_with("not a picture"));
    const QrCode code = fetch_qr_code(settings, cookies);
    EXPECT_EQ(code.token, "");
    EXPECT_EQ(code.picture, "not a picture");
}

TEST_F(QrLoginTest, PollingFollowsTheScanThroughToTheTicket) {
    const QrCode code = fetch_qr_code(settings, cookies);
    EXPECT_EQ(check_qr_state(settings, cookies, code.token).state, QrState::Waiting);
    qr.scan(code.token);
    EXPECT_EQ(check_qr_state(settings, cookies, code.token).state, QrState::Scanned);
    qr.confirm(code.token);
    const QrCheck confirmed = check_qr_state(settings, cookies, code.token);
    EXPECT_EQ(confirmed.state, QrState::Confirmed);
    EXPECT_EQ(confirmed.ticket, qr.ticket(code.token));
    // A token the sim never issued reads as Expired, not NoMatch, so a poller asks for a new code.
    EXPECT_EQ(check_qr_state(settings, cookies, "unknown-token").state, QrState::Expired);

    const auto sent = sim.last_request_to("/check");
    ASSERT_TRUE(sent);
    EXPECT_TRUE(std::regex_match(
        sent->target,
        std::regex(R"(/check\?callback=jQuery\d{7}&appid=133&token=unknown-token&_=\d{13})")))
        << sent->target;
    // Polling sends the token back as the wlfstk_smdl cookie as well as in the query.
    EXPECT_EQ(sent->cookie("wlfstk_smdl"), code.token);
}

TEST_F(QrLoginTest, DemoCodesMoveOnByThemselves) {
    // With an advance of 2 each state holds for two polls before the next, as the expected
    // sequence shows.
    qr.auto_advance(2);
    const QrCode code = fetch_qr_code(settings, cookies);
    const QrState expected[] = {QrState::Waiting, QrState::Waiting, QrState::Scanned,
                                QrState::Scanned, QrState::Confirmed};
    for (QrState state : expected)
        EXPECT_EQ(check_qr_state(settings, cookies, code.token).state, state);
    EXPECT_TRUE(validate_qr_ticket(settings, cookies, qr.ticket(code.token)));
    // A ticket is accepted only once.
    EXPECT_FALSE(validate_qr_ticket(settings, cookies, qr.ticket(code.token)))
        << "a ticket is good once";
}

TEST_F(QrLoginTest, AcceptedTicketStoresTheSessionCookies) {
    const QrCode code = fetch_qr_code(settings, cookies);
    qr.confirm(code.token);
    const Text ticket = check_qr_state(settings, cookies, code.token).ticket;
    EXPECT_TRUE(validate_qr_ticket(settings, cookies, ticket));
    // The sim's side has opened the session whose id now sits in the thor cookie.
    EXPECT_TRUE(login.session_open(login.last_session()));
    EXPECT_NE(cookies.get().find("thor=" + login.last_session()), std::string::npos);
    EXPECT_EQ(settings.read("cookies"), cookies.get());
    const auto sent = sim.last_request_to("/uc/qrCodeTicketValidation");
    ASSERT_TRUE(sent);
    // The ticket goes unencoded in the t parameter.
    EXPECT_EQ(sent->target, "/uc/qrCodeTicketValidation?t=" + ticket);
    EXPECT_EQ(sent->cookie("wlfstk_smdl"), code.token);
}

TEST_F(QrLoginTest, RejectedTicketStoresNothing) {
    settings.write("cookies", "kept=1");
    EXPECT_FALSE(validate_qr_ticket(settings, cookies, "never-issued"));
    // An empty ticket is refused like one never issued.
    EXPECT_FALSE(validate_qr_ticket(settings, cookies, ""));
    // The marker must be followed at once by ",": code 0 at the end is no acceptance.
    sim.script("GET", "/uc/qrCodeTicketValidation", testing::reply_with("{\"returnCode\":0}"));
    EXPECT_FALSE(validate_qr_ticket(settings, cookies, "x"));
    // Neither refusal nor the scripted reply touched the stored cookies.
    EXPECT_EQ(settings.read("cookies"), "kept=1");
}

}  // namespace
}  // namespace beanpod::login
