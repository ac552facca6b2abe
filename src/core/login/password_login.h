#pragma once
// Password login: the login page's values, the captcha check and picture,
// and JD's login form.
//
// Every request carries the session's cookie text in and out. The routines
// keep no state; the caller holds the login page values (the login flow
// does).

#include "settings/settings.h"
#include "text/text.h"
#include "web/cookies.h"

namespace beanpod::login {

// The three values the login form needs, read from JD's login page.
struct LoginPage {
    Text uuid;
    Text sa_token;
    Text pub_key;
    bool answered = false;  // the page came back whole (set by scrape_login_page)
    bool complete() const { return !uuid.empty() && !sa_token.empty() && !pub_key.empty(); }
};

enum class LoginResult {
    Success = 0,
    WrongPassword = 1,
    NeedCaptcha = 2,
    BadAccount = 3,
    Failed = 4,
    NoReply = 5,  // no whole reply: the network failed, JD said nothing
};

// Reads the values out of a login page's text; a value whose marker is
// missing stays empty.
LoginPage read_login_page(std::string_view page);
// GET the login page and read its values (all empty after a failed request).
LoginPage scrape_login_page(const settings::Settings& settings, web::SessionCookies& cookies);

// Whether JD wants a captcha for this account (spaces already removed). The
// account goes out percent-encoded as GBK bytes, as the login form sends it.
// A failed request reads as "no captcha"; `answered`, when given, tells
// whether a whole reply came back.
bool check_captcha_needed(const settings::Settings& settings, web::SessionCookies& cookies,
                          std::string_view account, bool* answered = nullptr);

// A captcha picture for the login page's uuid; empty after a failed request.
Bytes fetch_captcha_image(const settings::Settings& settings, web::SessionCookies& cookies,
                          std::string_view uuid);

// `count` random decimal digits.
Text random_digits(int count);

// Classifies the login reply by the first exact search that succeeds.
LoginResult classify_login_reply(std::string_view reply);

// The login form body, fields in JD's order. `encrypted` is the Base64
// password; the account is sent as its percent-encoded GBK bytes.
Text login_form_body(const LoginPage& page, std::string_view account, std::string_view encrypted,
                     std::string_view captcha);

// Encrypts the password under the page's key and posts the login form. On
// Success the merged cookie text is stored as "cookies"; NoReply when no
// whole reply came back.
LoginResult submit_password_login(const settings::Settings& settings, web::SessionCookies& cookies,
                                  const LoginPage& page, std::string_view account,
                                  std::string_view password, std::string_view captcha);

}  // namespace beanpod::login
