/*
 * Reads the JD bean balance from the account profile's JSONP reply. The query puts one millisecond
 * timestamp into the URL twice and names its callback "jQuery" plus a random seven-digit number.
 */
#include "login/bean_balance.h"

#include "web/encodings.h"
#include "web/web_request.h"

namespace beanpod::login {

BeanBalance read_bean_balance(std::string_view reply) {
    BeanBalance out;
    if (!text::gbk_contains(reply, "jingdou")) return out;
    out.ok = true;
    // For a reply holding "jingdou":1234,"x" the balance is "1234".
    out.balance = text::text_between(reply, "jingdou\":", ",");
    return out;
}

BeanBalance query_bean_balance(const settings::Settings& settings, web::SessionCookies& cookies) {
    const Text home = "https://" + settings.endpoint(settings::Role::JD_HOME);
    const Text t = web::timestamp_ms();
    web::WinHttpArgs args;
    args.url = home + "/2014/data/account/profile.action?t=" + t + "&callback=jQuery" +
               web::random_number_text(1000000, 9999999, 0) + "&_=" + t;
    args.extra_headers = "Referer: " + home + "/";
    args.cookies = cookies;
    const web::WinHttpResult result = web::WebRequestWinHttp(args);
    // On no reply or a cut one, answered stays false, which the caller shows as a network failure
    // rather than a failed query.
    if (!result.answered || !result.complete) return {};
    BeanBalance balance = read_bean_balance(result.text);
    balance.answered = true;
    return balance;
}

}  // namespace beanpod::login
