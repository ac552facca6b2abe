#pragma once
// jdsim's JD passport: the login page with a real RSA key, the captcha
// check and picture, loginService, account information with its avatar,
// the bean balance and logout.
//
// It holds one account. loginService decrypts "nloginpwd" with the page's
// private key and answers success, wrong password, captcha needed or bad
// account as JD does. A successful login (or a QR ticket, see QrService)
// opens a session: the "thor" cookie names it, and the account queries
// answer only for an open session. Texts the client sends are GBK; the
// account's fields here are UTF-8.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jdsim.h"

namespace jdsim {

struct JdAccount {
    std::string login_name = "beanpod_user";  // UTF-8
    std::string password = "s3cret pass";     // UTF-8, as the client encrypts it
    std::string nick_name = "豆荚用户";
    std::string real_name = "beanpod_user";
    std::string beans = "1234";  // the "jingdou" value, written into the reply as a number
    bool captcha_required = false;
};

class LoginService final {
public:
    explicit LoginService(JdSim& sim);
    LoginService(const LoginService&) = delete;
    LoginService& operator=(const LoginService&) = delete;

    void set_account(JdAccount account);
    JdAccount account() const;
    // The balance that the account query answers, asked at each query (for a
    // demo whose balance grows with what its runs won); unset: account().beans.
    void set_balance_source(std::function<std::string()> source);
    // From now on the account's login asks for a captcha (or no longer does).
    void require_captcha(bool required = true);
    // As JD does: after `count` wrong passwords in a row the account's login
    // asks for a captcha, until a login succeeds. 0 (the default): never.
    void require_captcha_after_wrong_passwords(int count);

    // Values on the login page last served (a new uuid per page).
    std::string uuid() const;
    std::string sa_token() const;
    // Base64 DER SubjectPublicKeyInfo, as the page carries it.
    std::string public_key() const;
    // Decrypts a Base64 "nloginpwd" value; empty when it does not decrypt.
    std::string decrypt_password(const std::string& base64) const;

    // The code shown on the last captcha picture served.
    std::string captcha_code() const;

    // Opens a session for the account: the Set-Cookie lines that carry it.
    std::vector<std::string> open_session();
    // open_session as a callable that stays valid after this object is gone.
    std::function<std::vector<std::string>()> session_opener() const;
    bool session_open(const std::string& thor) const;
    // The "thor" values of the open sessions, and sessions opened again from
    // them: how a restarted server keeps its logins.
    std::vector<std::string> open_sessions() const;
    void reopen_sessions(const std::vector<std::string>& thors);
    // Ends every session, as when JD expires a login.
    void expire_sessions();
    // The "thor" value of the most recent session opened; empty when none.
    std::string last_session() const;

    // "imgUrl" of the account reply: the avatar's address without scheme.
    std::string avatar_address() const;

private:
    struct Impl;
    // Shared with the routes, which may outlive this object inside JdSim.
    std::shared_ptr<Impl> impl_;
};

}  // namespace jdsim
