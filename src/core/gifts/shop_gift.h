#pragma once
// Client side of JD's shop gift service: ask a shop for its follower gift
// package, and claim it for the logged-in account.

#include <string_view>
#include "text/text.h"
#include "web/web_request.h"

namespace beanpod::settings {
class Settings;
}  // namespace beanpod::settings

namespace beanpod::gifts {

enum class GiftQueryResult {
    NotOpened = 1,   // the shop has no gift package
    InfoFailed = 2,  // this account has already drawn the package
    Listed = 3,      // activity ID, shop token and prize text are filled
    NoList = 4,      // no payload, not JSON, or no gifts listed
    NoReply = 5,     // no reply at all (refused, reset, timed out, stopped), or one that
                     // broke off: nothing is known
};

// Hosts of the two roles the gift requests use, read once per run.
struct GiftEndpoints {
    Text shop_gift;  // JD_SHOP_GIFT
    Text mall;       // JD_MALL (the Referer names the shop's page there)

    static GiftEndpoints from(const settings::Settings& settings);
};

// Asks whether the shop has a gift package. The prize text is appended to,
// never cleared; activity ID and shop token are written only for Listed.
// `cookies` is the session's cookie text; the reply's cookies merge into it.
// `running`, when given, is the task's flag: clearing it ends the request in
// hand, which then reads as NoReply (the shop is tried again next time).
GiftQueryResult query_shop_gift(const GiftEndpoints& endpoints, web::CookieRef cookies,
                                std::string_view shop_id, Text& activity_id, Text& shop_token,
                                Text& prize_text, const std::atomic<bool>* running = nullptr);

// Claims the package; true when the reply reports the draw as successful.
// `answered`, when given, tells whether a reply came back whole (or, cut
// short, still reported the draw as successful).
bool draw_shop_gift(const GiftEndpoints& endpoints, web::CookieRef cookies,
                    std::string_view shop_id, std::string_view activity_id,
                    std::string_view shop_token, bool* answered = nullptr,
                    const std::atomic<bool>* running = nullptr);

// The prize text holds beans exactly when it contains "京豆".
bool prize_has_beans(std::string_view prize_text);

// Percent-encodes a value for a query string, keeping letters, digits and
// "-._~" as they are, so JD's plain values pass unchanged.
Text encode_query_value(std::string_view value);

}  // namespace beanpod::gifts
