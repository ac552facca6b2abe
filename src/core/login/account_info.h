#pragma once
// The account information query: nickname, account name and avatar. It is
// also the system's test of whether a cookie text is still logged in.

#include "settings/settings.h"
#include "web/web_request.h"

namespace beanpod::login {

struct AccountInfo {
    bool ok = false;  // the reply carried a non-empty "nickName"
    // A whole reply came back, so `ok` is JD's verdict; false after no reply
    // or a cut one, which says nothing about the session.
    bool answered = false;
    Text name;       // "realName"; empty on failure
    Text nick_name;  // "nickName", as JD shows the account; empty on failure
    Bytes avatar;    // the picture at "https:" + "imgUrl"; empty when that failed
};

// Reads the JSONP reply: the JSON between "jsonpUserinfo(" and the first ")".
// ok, name and the avatar's address (without scheme) come back; no request.
struct AccountReply {
    bool ok = false;
    Text name;
    Text nick_name;
    Text avatar_address;
};
AccountReply read_account_reply(std::string_view reply);

// GET the account information with `cookies` (merged with the response's),
// then the avatar without cookies (unless `with_avatar` is false: a view that
// shows no pictures). Thread-safe.
AccountInfo query_account_info(const settings::Settings& settings, web::CookieRef cookies,
                               bool with_avatar = true);

}  // namespace beanpod::login
