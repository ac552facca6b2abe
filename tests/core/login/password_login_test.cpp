/*
 * Tests the password login steps against the simulated passport server that LoginFixture provides.
 * The steps are scraping the login page's three values, asking whether an account needs a captcha,
 * fetching the captcha picture, building the form body byte for byte, classifying reply texts and
 * submitting the login. Each test works through the fixture's settings, cookies, sim and login
 * members, and the sim records every request so method, target, body and query can be checked.
 * Submission tests scrape a page first, because the sim refuses a form whose values come from
 * another page or from none. Stored cookies in settings change only on success, never on a refusal
 * or a dead server.
 */
#include "login/password_login.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/picture.h"
#include "hang_up_listener.h"
#include "login_fixture.h"

namespace beanpod::login {
namespace {

using testing::LoginFixture;

class PasswordLoginTest : public LoginFixture {
protected:
    // Scrapes with the fixture's current settings and cookies, so a rescripted sim or a moved
    // passport endpoint shows up on the next call.
    LoginPage page() { return scrape_login_page(settings, cookies); }
};

TEST_F(PasswordLoginTest, ScrapesTheThreeValuesOfTheLoginPage) {
    const LoginPage values = page();
    EXPECT_EQ(values.uuid, login.uuid());
    EXPECT_EQ(values.sa_token, login.sa_token());
    EXPECT_EQ(values.pub_key, login.public_key());
    EXPECT_TRUE(values.complete());
    EXPECT_NE(cookies.get().find("_t="), std::string::npos)
        << "the page's cookies collect in the session";
}

TEST_F(PasswordLoginTest, PageWithoutAMarkerLeavesThatValueEmpty) {
    // Parses markup without any request. The pubKey input is present but its value is empty, so
    // complete() treats an empty value like a missing one.
    const LoginPage values = read_login_page(
        "<input name=\"uuid\" value=\"u-1\"/><input name=\"sa_token\" value=\"s\"/><input "
        "id=\"pubKey\" value=\"\"/>");
    EXPECT_EQ(values.uuid, "u-1");
    EXPECT_EQ(values.sa_token, "s");
    EXPECT_EQ(values.pub_key, "");
    EXPECT_FALSE(values.complete());
    // A page that answers but lacks the markers also comes back incomplete, so callers must check
    // complete() rather than trust a reply.
    sim.script("GET", "/new/login.aspx", testing::reply_with("<html>maintenance</html>"));
    EXPECT_FALSE(page().complete());
}

TEST_F(PasswordLoginTest, CaptchaCheckSendsTheNameAsEncodedGbkBytes) {
    auto account = login.account();
    account.login_name = "京东&x=1";
    account.captcha_required = true;
    login.set_account(account);
    // 京东&x=1 in GBK: a raw "&" or "=" would split the form.
    EXPECT_TRUE(check_captcha_needed(settings, cookies, "\xBE\xA9\xB6\xAB&x=1"));
    const auto sent = sim.last_request_to("/uc/showAuthCode");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, "POST");
    // Every byte of the name outside the unreserved set is percent-encoded, including "&" and "=",
    // so the body stays one loginName field.
    EXPECT_EQ(sent->body, "loginName=%BE%A9%B6%AB%26x%3D1");
    // The r parameter is "0." plus 16 digits, the shape random_digits(16) gives.
    EXPECT_TRUE(
        std::regex_match(sent->target, std::regex(R"(/uc/showAuthCode\?r=0\.\d{16}&version=2015)")))
        << sent->target;

    // The answer follows the account name, not the session: another name needs no captcha.
    EXPECT_FALSE(check_captcha_needed(settings, cookies, "someone_else"));
}

TEST_F(PasswordLoginTest, FailedCaptchaCheckReadsAsNoCaptcha) {
    jdsim::HangUpListener dropping;
    settings.set_endpoint(settings::Role::JD_PASSPORT, dropping.host());
    // A connection that is dropped reads as "no captcha", so a caller goes on to submit; the
    // answered out-parameter is how to tell this apart.
    EXPECT_FALSE(check_captcha_needed(settings, cookies, "beanpod_user"));
}

TEST_F(PasswordLoginTest, CaptchaPictureIsForTheLoginPageUuid) {
    const LoginPage values = page();
    const Bytes first = fetch_captcha_image(settings, cookies, values.uuid);
    EXPECT_FALSE(app::decode_picture(first).empty());
    const Bytes second = fetch_captcha_image(settings, cookies, values.uuid);
    const auto sent = sim.requests_to("/verify/image");
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
        EXPECT_EQ(request.query("a"), "1");
        EXPECT_EQ(request.query("acid"), values.uuid);
        EXPECT_EQ(request.query("uid"), values.uuid);
        // Both acid and uid carry the page uuid, and yys is a 13-digit number.
        EXPECT_TRUE(std::regex_match(request.query("yys"), std::regex(R"(\d{13})")));
    }
    EXPECT_NE(first, second) << "a new picture on every request";
}

TEST_F(PasswordLoginTest, RandomDigitsAreDigits) {
    const Text digits = random_digits(16);
    EXPECT_TRUE(std::regex_match(digits, std::regex(R"(\d{16})")));
    // Zero digits gives an empty string, not an error.
    EXPECT_EQ(random_digits(0), "");
}

TEST_F(PasswordLoginTest, LoginFormIsBuiltByteForByte) {
    const LoginPage values{.uuid = "u+1", .sa_token = "s/t=", .pub_key = "MIG+ab/c="};
    // Traced field by field: uuid "u+1" and sa_token "s/t=" go in raw. In loginname "_" becomes
    // %5F while "-" and "." stay. The password and pubKey have "+", "/" and "=" turned into %2B,
    // %2F and %3D. eid, fp and chkRememberMe stay empty, and _t and loginType are fixed.
    EXPECT_EQ(login_form_body(values, "\xBE\xA9\xB6\xAB_a-b.c", "q+r/s=", "Ab12"),
              "uuid=u+1&eid=&fp=&_t=_t&loginType=c&loginname=%BE%A9%B6%AB%5Fa-b.c"
              "&nloginpwd=q%2Br%2Fs%3D&chkRememberMe=&authcode=Ab12&pubKey=MIG%2Bab%2Fc%3D&sa_"
              "token=s/t=");
}

TEST_F(PasswordLoginTest, ClassifiesRepliesInTableOrder) {
    // Order matters: "pwd" with "success" is Success and "emptyAuthcode" with "username" is
    // NeedCaptcha, so success and emptyAuthcode are tested first. "Success" in another case, a
    // bare "authcode" and an empty reply all fall through to Failed.
    const struct {
        const char* reply;
        LoginResult result;
    } cases[] = {
        {"({\"success\":\"http://www.jd.com\"})", LoginResult::Success},
        {"({\"pwd\":\"x\",\"success\":1})", LoginResult::Success},
        {"({\"pwd\":\"x\"})", LoginResult::WrongPassword},
        {"({\"emptyAuthcode\":\"x\",\"username\":1})", LoginResult::NeedCaptcha},
        {"({\"username\":\"x\"})", LoginResult::BadAccount},
        {"({\"Success\":\"x\"})", LoginResult::Failed},
        {"({\"authcode\":\"x\"})", LoginResult::Failed},
        {"", LoginResult::Failed},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_login_reply(c.reply), c.result) << c.reply;
}

TEST_F(PasswordLoginTest, SuccessfulLoginStoresTheLoggedInCookies) {
    const LoginPage values = page();
    // An older stored value, to show a successful login overwrites it with the session's cookies.
    settings.write("cookies", "old=1");
    EXPECT_EQ(submit_password_login(settings, cookies, values, "beanpod_user", "s3cret pass", ""),
              LoginResult::Success);
    EXPECT_NE(cookies.get().find("thor=" + login.last_session()), std::string::npos);
    EXPECT_EQ(settings.read("cookies"), cookies.get());

    const auto sent = sim.last_request_to("/uc/loginService");
    ASSERT_TRUE(sent);
    EXPECT_TRUE(std::regex_match(sent->target, std::regex("/uc/loginService\\?uuid=" + values.uuid +
                                                          R"(&&r=0\.\d{16}&version=2015)")))
        << sent->target;
    // rfind at 0 is a starts-with test; only the fixed fields before the encrypted password are
    // compared.
    EXPECT_EQ(
        sent->body.rfind("uuid=" + values.uuid +
                             "&eid=&fp=&_t=_t&loginType=c&loginname=beanpod%5Fuser&nloginpwd=",
                         0),
        0u)
        << sent->body;
    // The field holds the password in a form that only the sim's decrypt_password turns back into
    // the plain text.
    EXPECT_EQ(login.decrypt_password(sent->form("nloginpwd")), "s3cret pass");
}

TEST_F(PasswordLoginTest, EveryRefusalLeavesTheStoredCookiesAlone) {
    auto account = login.account();
    account.login_name = "京东";  // sent as GBK bytes, compared by the sim in UTF-8
    login.set_account(account);
    // Written before the refusals, so any write by them would show.
    settings.write("cookies", "kept=1");
    const LoginPage values = page();
    const struct {
        const char* account;
        const char* password;
        LoginResult result;
    } cases[] = {
        {"\xBE\xA9\xB6\xAB", "wrong", LoginResult::WrongPassword},
        {"nobody", "s3cret pass", LoginResult::BadAccount},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(submit_password_login(settings, cookies, values, c.account, c.password, ""),
                  c.result)
            << c.account;
    }
    // Values of another page (or none at all): the sim refuses the form.
    EXPECT_EQ(submit_password_login(settings, cookies, LoginPage{}, "\xBE\xA9\xB6\xAB",
                                    "s3cret pass", ""),
              LoginResult::Failed);
    EXPECT_EQ(settings.read("cookies"), "kept=1");
    // The same page values still log in after three refusals, so a refusal does not use up the
    // page.
    EXPECT_EQ(
        submit_password_login(settings, cookies, values, "\xBE\xA9\xB6\xAB", "s3cret pass", ""),
        LoginResult::Success);
}

TEST_F(PasswordLoginTest, CaptchaAccountNeedsThePicturesCode) {
    // From here the sim's account refuses any login without the picture's code.
    login.require_captcha();
    const LoginPage values = page();
    EXPECT_EQ(submit_password_login(settings, cookies, values, "beanpod_user", "s3cret pass", ""),
              LoginResult::NeedCaptcha);
    // The picture for the page uuid is fetched before any code is sent; its bytes are not needed
    // here.
    fetch_captcha_image(settings, cookies, values.uuid);
    EXPECT_EQ(
        submit_password_login(settings, cookies, values, "beanpod_user", "s3cret pass", "0000x"),
        LoginResult::Failed);  // a wrong code: JD's "authcode" refusal
    EXPECT_EQ(submit_password_login(settings, cookies, values, "beanpod_user", "s3cret pass",
                                    login.captcha_code()),
              LoginResult::Success);
}

TEST_F(PasswordLoginTest, DeadOrDroppingServerGivesNoReply) {
    const LoginPage values = page();
    settings.write("cookies", "kept=1");
    jdsim::HangUpListener server;
    settings.set_endpoint(settings::Role::JD_PASSPORT, server.host());
    // NoReply, not Failed: no answer is kept apart from a refusal.
    EXPECT_EQ(submit_password_login(settings, cookies, values, "beanpod_user", "s3cret pass", ""),
              LoginResult::NoReply);
    const LoginPage none = scrape_login_page(settings, cookies);
    EXPECT_FALSE(none.complete());
    // answered tells "no reply" from "a page without the markers", which complete() alone cannot.
    EXPECT_FALSE(none.answered);
    // Starts true so the test sees the call set it to false.
    bool answered = true;
    EXPECT_FALSE(check_captcha_needed(settings, cookies, "beanpod_user", &answered));
    EXPECT_FALSE(answered);
    EXPECT_EQ(settings.read("cookies"), "kept=1");
}

}  // namespace
}  // namespace beanpod::login
