/*
 * Simulates a shop's login and account endpoints on a JdSim. The constructor registers the routes,
 * and every handler shares one Impl through a shared_ptr, working under its mutex. A login fetches
 * the page, which issues a fresh uuid, optionally asks showAuthCode and fetches a captcha, then
 * posts loginService. That post's RSA-encrypted password is checked against the account, and on
 * success it opens a session named by a thor cookie. The userinfo and profile pages answer only
 * for an open thor. The public methods let tests set the account, read the tokens, and open, list
 * or expire sessions directly.
 */
#include "login_service.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>

#include "login_pictures.h"
#include "sim_text.h"
#include "text/charset.h"

namespace jdsim {

using namespace sim_text;

namespace {

// EVP_EncodeBlock writes 4 characters per 3 bytes, rounded up, plus a terminating NUL. n excludes
// the NUL.
std::string base64_encode(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Only text whose length is a multiple of 4 is accepted. That, or text EVP_DecodeBlock rejects,
// yields an empty string.
std::string base64_decode(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return {};
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return {};
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding's zero bytes too.
    if (text.size() >= 1 && text[text.size() - 1] == '=') --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    return out;
}

// The login name is converted from GBK before it is compared with the account's UTF-8 name.
std::string utf8_of_gbk(const std::string& gbk) { return beanpod::text::gbk_to_utf8(gbk); }

// A JSON string with every character past ASCII as a \u escape, so that the
// reply reads the same whatever charset the client takes its bytes for.
std::string json_string_ascii(const std::string& utf8) {
    std::string plain;
    std::string out;
    const auto escape = [&out](unsigned unit) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", unit & 0xFFFFu);
        out += buffer;
    };
    // ASCII runs gather in plain and are escaped by json_string, minus its enclosing quotes, only
    // when a multibyte character arrives.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            plain += static_cast<char>(c);
            ++i;
            continue;
        }
        out += json_string(plain).substr(1, json_string(plain).size() - 2);
        plain.clear();
        // The lead byte gives the length and the payload bits: 0xE4 gives length 3 and 0xE4 & 0x0F
        // = 4. Continuation bytes past the end are not read.
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        unsigned point = c & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < utf8.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (point >= 0x10000) {
            point -= 0x10000;
            escape(0xD800 + (point >> 10));
            escape(0xDC00 + (point & 0x3FF));
        } else {
            escape(point);
        }
    }
    // The final plain run keeps json_string's closing quote.
    return "\"" + out + json_string(plain).substr(1);
}

void reply_jsonp(httplib::Response& res, const std::string& text) {
    res.set_content(text, "text/html; charset=utf-8");
}

}  // namespace

// State shared by the handlers and the public methods. Fields after the mutex change only under
// it; key and public_key_text are fixed once construction ends.
struct LoginService::Impl {
    JdSim& sim;
    EVP_PKEY* key = nullptr;
    std::string public_key_text;

    mutable std::mutex mutex;
    JdAccount account;
    std::function<std::string()> balance_source;
    std::string uuid;
    std::string sa_token;
    std::string captcha_code;
    std::set<std::string> sessions;
    std::string last_session;
    int captcha_after = 0;  // wrong passwords in a row that bring a captcha; 0: never
    int wrong_passwords = 0;

    // With captcha_after 2, two wrong passwords in a row make the next attempt need the code.
    bool captcha_required() const {
        return account.captcha_required || (captcha_after > 0 && wrong_passwords >= captcha_after);
    }

    // Each service makes its own 1024-bit RSA key and publishes the public half as base64 DER.
    // sa_token is fixed for the service's life, while the uuid is renewed per login page.
    explicit Impl(JdSim& s) : sim(s) {
        key = EVP_RSA_gen(1024);
        if (!key) throw std::runtime_error("jdsim: RSA key generation failed");
        unsigned char* der = nullptr;
        const int len = i2d_PUBKEY(key, &der);
        if (len <= 0) throw std::runtime_error("jdsim: public key export failed");
        public_key_text = base64_encode(der, static_cast<std::size_t>(len));
        OPENSSL_free(der);
        uuid = random_token(36);
        sa_token = random_token(64);
    }
    ~Impl() { EVP_PKEY_free(key); }

    std::string decrypt(const std::string& base64) const {
        std::string cipher = base64_decode(base64);
        // This is the modulus length, 128 bytes here; a longer ciphertext is refused.
        const auto modulus = static_cast<std::size_t>(EVP_PKEY_get_size(key));
        if (cipher.empty() || cipher.size() > modulus) return {};
        // The page script drops the result's leading zero bytes; put them back.
        cipher.insert(0, modulus - cipher.size(), '\0');
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        std::string plain(modulus, '\0');
        std::size_t plain_len = plain.size();
        const bool ok =
            ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain.data()), &plain_len,
                             reinterpret_cast<const unsigned char*>(cipher.data()),
                             cipher.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok) return {};
        plain.resize(plain_len);
        return plain;
    }

    // Caller holds the mutex.
    std::vector<std::string> open_session_locked() {
        // Older sessions stay open, so several thors can be valid at once. The three lines
        // returned are Set-Cookie values.
        const std::string thor = random_token(64);
        sessions.insert(thor);
        last_session = thor;
        return {"thor=" + thor + "; Domain=.jd.com; Path=/; HttpOnly",
                "pin=" + percent_encode(account.login_name) + "; Domain=.jd.com; Path=/",
                "unick=" + percent_encode(account.nick_name) + "; Domain=.jd.com; Path=/"};
    }

    // A missing thor cookie, or one no longer in sessions, counts as logged out.
    bool logged_in(const httplib::Request& req) const {
        const std::string thor = cookie_value(req.get_header_value("Cookie"), "thor");
        return !thor.empty() && sessions.count(thor) > 0;
    }

    // The hidden uuid, sa_token and pubKey fields must come back unchanged for login_reply to
    // accept the form.
    std::string login_page() const {
        return "<!DOCTYPE html>\n<html><head><meta "
               "charset=\"utf-8\"><title>京东-欢迎登录</title></head><body>\n"
               "<form id=\"formlogin\" method=\"post\" onsubmit=\"return false;\">\n"
               "<input type=\"hidden\" id=\"uuid\" name=\"uuid\" value=\"" +
               uuid +
               "\"/>\n"
               "<input type=\"hidden\" name=\"eid\" id=\"eid\" value=\"\"/>\n"
               "<input type=\"hidden\" name=\"sa_token\" value=\"" +
               sa_token +
               "\"/>\n"
               "<input type=\"hidden\" name=\"pubKey\" id=\"pubKey\" value=\"" +
               public_key_text +
               "\"/>\n"
               "<input id=\"loginname\" type=\"text\" name=\"loginname\"/>\n"
               "<input id=\"nloginpwd\" type=\"password\" name=\"nloginpwd\"/>\n"
               "</form></body></html>\n";
    }

    // Returns the refusal text, or an empty string on success. The checks run in order: tokens,
    // name, captcha, password. A wrong name or captcha therefore never counts as a wrong password.
    std::string login_reply(const httplib::Request& req) {
        const std::string& body = req.body;
        // The uuid must match in both the query and the form, and it must be the one from the
        // latest login page.
        if (req.get_param_value("uuid") != uuid || form_field(body, "uuid") != uuid ||
            form_field(body, "sa_token") != sa_token ||
            form_field(body, "pubKey") != public_key_text) {
            return "({\"errormsg\":\"页面已失效，请刷新后重试\"})";
        }
        if (utf8_of_gbk(form_field(body, "loginname")) != account.login_name) {
            return "({\"username\":\"账户名不存在，请重新输入\"})";
        }
        if (captcha_required()) {
            const std::string typed = form_field(body, "authcode");
            if (typed.empty()) return "({\"emptyAuthcode\":\"请输入验证码\"})";
            if (typed != captcha_code) return "({\"authcode\":\"验证码不正确或验证码已过期\"})";
        }
        // Each miss extends the run that brings the captcha; a success resets it.
        if (decrypt(form_field(body, "nloginpwd")) != account.password) {
            ++wrong_passwords;
            return "({\"pwd\":\"账户名与密码不匹配，请重新输入\"})";
        }
        wrong_passwords = 0;
        return {};
    }
};

LoginService::LoginService(JdSim& sim) : impl_(std::make_shared<Impl>(sim)) {
    auto impl = impl_;

    // Each fetch replaces the uuid, so a form from an earlier fetch is refused as stale.
    sim.route("GET", "/new/login.aspx", [impl](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(impl->mutex);
        impl->uuid = random_token(36);
        res.set_header("Set-Cookie", "_t=" + random_token(32) + "; Domain=.jd.com; Path=/");
        res.set_content(impl->login_page(), "text/html; charset=utf-8");
    });

    sim.route("POST", "/uc/showAuthCode",
              [impl](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard lock(impl->mutex);
                  // Only the account's own name can be told a captcha is needed.
                  const bool needed =
                      utf8_of_gbk(form_field(req.body, "loginName")) == impl->account.login_name &&
                      impl->captcha_required();
                  reply_jsonp(res, needed ? "({\"verifycode\":true})" : "({\"verifycode\":false})");
              });

    sim.route("GET", "/verify/image", [impl](const httplib::Request&, httplib::Response& res) {
        // Every fetch replaces the code, so only the most recent picture's digits are accepted.
        // The PNG is encoded outside the lock.
        const std::string code = random_digits(4);
        {
            std::lock_guard lock(impl->mutex);
            impl->captcha_code = code;
        }
        res.set_content(captcha_png(code), "image/png");
    });

    sim.route("POST", "/uc/loginService",
              [impl](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard lock(impl->mutex);
                  std::string refusal = impl->login_reply(req);
                  if (!refusal.empty()) {
                      reply_jsonp(res, refusal);
                      return;
                  }
                  // Each cookie line becomes its own Set-Cookie header.
                  for (const auto& line : impl->open_session_locked())
                      res.headers.emplace("Set-Cookie", line);
                  reply_jsonp(res, "({\"success\":\"http://www.jd.com\"})");
              });

    sim.route("GET", "/user/petName/getUserInfoForMiniJd.action",
              [impl](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard lock(impl->mutex);
                  // An unknown session gets an empty object, not an error.
                  if (!impl->logged_in(req)) {
                      reply_jsonp(res, "jsonpUserinfo({})");
                      return;
                  }
                  // imgUrl is the same address avatar_address returns.
                  reply_jsonp(
                      res,
                      "jsonpUserinfo({\"imgUrl\":" +
                          json_string("//" + impl->sim.https_host() + "/i.imageUpload/avatar.png") +
                          ",\"lastLoginTime\":\"\",\"loginResult\":false,\"nickName\":" +
                          json_string_ascii(impl->account.nick_name) +
                          ",\"plusStatus\":\"0\",\"realName\":" +
                          json_string(impl->account.real_name) + ",\"userLevel\":5})");
              });

    sim.route("GET", "/i.imageUpload/avatar.png",
              [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(avatar_png(80, 7), "image/png");
              });

    sim.route("GET", "/2014/data/account/profile.action",
              [impl](const httplib::Request& req, httplib::Response& res) {
                  // Asked outside the lock: the source may read other services.
                  std::function<std::string()> source;
                  {
                      std::lock_guard lock(impl->mutex);
                      source = impl->balance_source;
                  }
                  // The source runs even when the request then proves not to be logged in.
                  const std::string asked = source ? source() : std::string();
                  std::lock_guard lock(impl->mutex);
                  const std::string callback = req.get_param_value("callback");
                  if (!impl->logged_in(req)) {
                      reply_jsonp(res, callback + "({\"error\":\"NotLogin\"})");
                      return;
                  }
                  // beans is inserted as is, so it must be JSON value text such as a number.
                  const std::string& beans = source ? asked : impl->account.beans;
                  reply_jsonp(res, callback + "({\"userLevel\":50,\"jingdou\":" + beans +
                                       ",\"balance\":\"0.00\",\"userName\":" +
                                       json_string(impl->account.real_name) + "})");
              });

    sim.route("GET", "/uc/login", [impl](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(impl->mutex);
        if (req.get_param_value("ltype") == "logout") {
            // Only the session named by the request's thor ends. The three cookies are expired by
            // a past date.
            impl->sessions.erase(cookie_value(req.get_header_value("Cookie"), "thor"));
            for (const char* name : {"thor", "pin", "unick"}) {
                res.headers.emplace(
                    "Set-Cookie",
                    std::string(name) +
                        "=deleted; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Domain=.jd.com; Path=/");
            }
        }
        res.set_content("<html><body>login</body></html>", "text/html; charset=utf-8");
    });
}

// This also replaces captcha_required; the wrong-password count is kept.
void LoginService::set_account(JdAccount account) {
    std::lock_guard lock(impl_->mutex);
    impl_->account = std::move(account);
}

void LoginService::set_balance_source(std::function<std::string()> source) {
    std::lock_guard lock(impl_->mutex);
    impl_->balance_source = std::move(source);
}

void LoginService::require_captcha(bool required) {
    std::lock_guard lock(impl_->mutex);
    impl_->account.captcha_required = required;
}

// A count of 0 turns the rule off.
void LoginService::require_captcha_after_wrong_passwords(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->captcha_after = count;
}

JdAccount LoginService::account() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->account;
}

std::string LoginService::uuid() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->uuid;
}

std::string LoginService::sa_token() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sa_token;
}

// No lock is needed, since the text is set only in the constructor.
std::string LoginService::public_key() const { return impl_->public_key_text; }

std::string LoginService::decrypt_password(const std::string& base64) const {
    return impl_->decrypt(base64);
}

std::string LoginService::captcha_code() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->captcha_code;
}

std::vector<std::string> LoginService::open_session() {
    std::lock_guard lock(impl_->mutex);
    return impl_->open_session_locked();
}

// The opener holds its own share of Impl, keeping it alive as long as the opener is kept.
std::function<std::vector<std::string>()> LoginService::session_opener() const {
    return [impl = impl_] {
        std::lock_guard lock(impl->mutex);
        return impl->open_session_locked();
    };
}

bool LoginService::session_open(const std::string& thor) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions.count(thor) > 0;
}

// Tokens come back in the set's sorted order.
std::vector<std::string> LoginService::open_sessions() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->sessions.begin(), impl_->sessions.end()};
}

// This leaves last_session unchanged; tokens that are already open are absorbed by the set.
void LoginService::reopen_sessions(const std::vector<std::string>& thors) {
    std::lock_guard lock(impl_->mutex);
    impl_->sessions.insert(thors.begin(), thors.end());
}

// last_session still names the last session opened.
void LoginService::expire_sessions() {
    std::lock_guard lock(impl_->mutex);
    impl_->sessions.clear();
}

std::string LoginService::last_session() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->last_session;
}

std::string LoginService::avatar_address() const {
    return "//" + impl_->sim.https_host() + "/i.imageUpload/avatar.png";
}

}  // namespace jdsim
