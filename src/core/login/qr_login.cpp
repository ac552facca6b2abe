/*
 * Runs the QR login as three requests: fetch a code picture, poll that code's scan state using its
 * token, then exchange the confirmed ticket for logged-in cookies. Each request carries the
 * caller's cookie text. The token is read from that text after the picture request. The cookie
 * text is stored in settings only when the ticket is accepted. The caller keeps the token and
 * ticket between calls and must call fetch, then check until Confirmed, then validate.
 */
#include "login/qr_login.h"

#include "text/charset.h"
#include "web/encodings.h"
#include "web/web_request.h"

namespace beanpod::login {
namespace {

constexpr std::string_view kTokenCookie = "wlfstk_smdl=";
// At most this many characters are taken; fewer if the cookie text ends sooner.
constexpr std::size_t kTokenLength = 32;

Text qr_base(const settings::Settings& settings) {
    return "https://" + settings.endpoint(settings::Role::JD_QR);
}

}  // namespace

QrCode fetch_qr_code(const settings::Settings& settings, web::SessionCookies& cookies) {
    web::WebRequestArgs args;
    args.url = qr_base(settings) + "/show?appid=133&size=147&t=" + web::timestamp_ms();
    args.cookies = cookies;
    QrCode code;
    const web::WebRequestResult result = web::WebRequest(args);
    // A body that broke off is not kept as a picture.
    code.answered = result.answered && result.complete;
    if (code.answered) code.picture = result.body;
    const Text jar = cookies.get();
    const std::size_t at = text::gbk_find(jar, kTokenCookie);
    // The token starts right after the marker: with the marker at index 5, the 12-character marker
    // puts the token at index 17.
    if (at != std::string::npos) code.token = jar.substr(at + kTokenCookie.size(), kTokenLength);
    return code;
}

// The tests run in order and the first that holds wins; a reply matching none stays NoMatch.
QrCheck classify_qr_reply(std::string_view reply) {
    QrCheck check;
    if (text::gbk_contains(reply,
                           "\xC7\xEB\xC9\xA8\xC3\xE8\xB6\xFE\xCE\xAC\xC2\xEB")) {  // 请扫描二维码
        check.state = QrState::Waiting;
    } else if (text::gbk_contains(reply,
                                  "\xB6\xFE\xCE\xAC\xC2\xEB\xB9\xFD\xC6\xDA")) {  // 二维码过期
        check.state = QrState::Expired;
    } else if (text::gbk_contains(reply,
                                  "\xC7\xEB\xCA\xD6\xBB\xFA\xBF\xCD\xBB\xA7\xB6\xCB\xC8\xB7\xC8\xCF"
                                  "\xB5\xC7\xC2\xBC")) {
        check.state = QrState::Scanned;  // 请手机客户端确认登录
    } else if (text::gbk_contains(reply, "ticket")) {
        check.state = QrState::Confirmed;
        check.ticket = text::text_between(reply, "ticket\" : \"", "\"");
    }
    return check;
}

QrCheck check_qr_state(const settings::Settings& settings, web::SessionCookies& cookies,
                       std::string_view token) {
    web::WebRequestArgs args;
    args.url = qr_base(settings) + "/check?callback=jQuery" +
               web::random_number_text(1000000, 9999999, 0) + "&appid=133&token=" + Text(token) +
               "&_=" + web::timestamp_ms();
    args.cookies = cookies;
    const web::WebRequestResult result = web::WebRequest(args);
    // A missing or cut-short reply gives the default check: NoMatch with answered false.
    if (!result.answered || !result.complete) return {};
    // The reply is converted to GBK first because the markers tested are GBK bytes.
    QrCheck check = classify_qr_reply(text::utf8_to_gbk(result.body));
    check.answered = true;
    return check;
}

bool validate_qr_ticket(const settings::Settings& settings, web::SessionCookies& cookies,
                        std::string_view ticket, bool* answered) {
    web::WinHttpArgs args;
    args.url = "https://" + settings.endpoint(settings::Role::JD_PASSPORT) +
               "/uc/qrCodeTicketValidation?t=" + Text(ticket);
    args.cookies = cookies;
    const web::WinHttpResult reply = web::WebRequestWinHttp(args);
    // This is reported whether or not the ticket is accepted.
    if (answered) *answered = reply.answered && reply.complete;
    // Acceptance rests only on this text; a complete reply without it still returns false and
    // stores nothing.
    if (!text::gbk_contains(reply.text, "returnCode\":0,")) return false;
    settings.write("cookies", cookies.get());
    return true;
}

}  // namespace beanpod::login
