/*
 * Asks JD's passport endpoint for the account behind a cookie text and reads its JSONP reply.
 * query_account_info sends the cookies with a millisecond timestamp in the URL and hands the text
 * to read_account_reply only after a whole reply came back. An optional second request then
 * fetches the avatar.
 */
#include "login/account_info.h"

#include "script/json_doc.h"
#include "web/encodings.h"

namespace beanpod::login {

AccountReply read_account_reply(std::string_view reply) {
    AccountReply out;
    // The first ")" ends the call: a name holding ")" cuts the JSON short and
    // the reply then fails to parse, as with JD's own page script.
    const Text json = text::text_between(reply, "jsonpUserinfo(", ")");
    script::JsonDoc doc;
    // An empty cut or a JSON that fails to parse leaves ok false with every field empty.
    if (json.empty() || !doc.parse(json)) return out;
    out.nick_name = doc.get_text("nickName");
    // An empty nickname counts as not logged in, so name and avatar address are not read.
    if (out.nick_name.empty()) return out;
    out.ok = true;
    out.name = doc.get_text("realName");
    out.avatar_address = doc.get_text("imgUrl");
    return out;
}

AccountInfo query_account_info(const settings::Settings& settings, web::CookieRef cookies,
                               bool with_avatar) {
    web::WinHttpArgs args;
    args.url = "https://" + settings.endpoint(settings::Role::JD_PASSPORT) +
               "/user/petName/getUserInfoForMiniJd.action?&callback=jsonpUserinfo&_=" +
               web::timestamp_ms();
    args.extra_headers = "Referer: https://" + settings.endpoint(settings::Role::JD_WWW) + "/";
    args.cookies = cookies;
    const web::WinHttpResult result = web::WebRequestWinHttp(args);
    AccountInfo info;
    // A reply that came back cut is treated like no reply, so it is not taken as JD's verdict.
    info.answered = result.answered && result.complete;
    if (!info.answered) return info;
    const AccountReply reply = read_account_reply(result.text);
    if (!reply.ok) return info;
    info.ok = true;
    info.name = reply.name;
    info.nick_name = reply.nick_name;
    if (!with_avatar) return info;
    // Only the URL is set here, so the avatar request goes out without the session's cookies.
    web::WebRequestArgs avatar;
    avatar.url = "https:" + reply.avatar_address;
    info.avatar = web::WebRequest(avatar).body;
    return info;
}

}  // namespace beanpod::login
