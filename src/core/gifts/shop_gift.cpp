#include "gifts/shop_gift.h"

#include "script/json_doc.h"
#include "settings/settings.h"
#include "text/charset.h"
#include "web/encodings.h"

namespace beanpod::gifts {
namespace {

constexpr std::string_view kNotOpened = "\xCE\xB4\xBF\xAA\xCD\xA8\xC0\xF1\xB0\xFC";  // 未开通礼包
constexpr std::string_view kInfoFailed = "\xD0\xC5\xCF\xA2\xCA\xA7\xB0\xDC";         // 信息失败
constexpr std::string_view kDrawn = "\xC1\xEC\xC8\xA1\xB3\xC9\xB9\xA6";              // 领取成功
constexpr std::string_view kBeans = "\xBE\xA9\xB6\xB9";                              // 京豆
constexpr std::string_view kJingCoupon = "\xBE\xA9\xC8\xAF\xA1\xBE";                 // 京券【
constexpr std::string_view kDongCoupon = "\xB6\xAB\xC8\xAF\xA1\xBE";                 // 东券【
constexpr std::string_view kBeanPrize = "\xBE\xA9\xB6\xB9\xA1\xBE";                  // 京豆【
constexpr std::string_view kPoints = "\xBB\xFD\xB7\xD6\xA1\xBE";                     // 积分【
constexpr std::string_view kClose = "\xA1\xBF";                                      // 】

Text callback_number() { return web::random_number_text(1000000, 9999999, 0); }

Text referer_line(const GiftEndpoints& endpoints, const Text& shop) {
    return "Referer: https://" + endpoints.mall + "/index-" + shop + ".html";
}

// Appends the element of gift k to the prize text; unknown types add nothing.
void append_prize_element(const script::JsonDoc& doc, const std::string& k, Text& prize_text) {
    const Text type = doc.get_text("giftList[" + k + "].prizeType");
    auto member = [&](const char* name) { return doc.get_text("giftList[" + k + "]." + name); };
    if (type == "0" || type == "1") {
        prize_text += type == "0" ? kJingCoupon : kDongCoupon;
        prize_text += member("quota");
        prize_text += '-';
        prize_text += member("discount");
        prize_text += kClose;
    } else if (type == "4" || type == "6") {
        prize_text += type == "4" ? kBeanPrize : kPoints;
        prize_text += member("discount");
        prize_text += kClose;
    }
}

}  // namespace

GiftEndpoints GiftEndpoints::from(const settings::Settings& settings) {
    return {settings.endpoint(settings::Role::JD_SHOP_GIFT),
            settings.endpoint(settings::Role::JD_MALL)};
}

Text encode_query_value(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

bool prize_has_beans(std::string_view prize_text) { return text::gbk_contains(prize_text, kBeans); }

GiftQueryResult query_shop_gift(const GiftEndpoints& endpoints, web::CookieRef cookies,
                                std::string_view shop_id, Text& activity_id, Text& shop_token,
                                Text& prize_text, const std::atomic<bool>* running) {
    const Text n = callback_number();
    // Shop IDs can come from a user's own list file: encoded, a stray "&" or
    // line break cannot add parameters or header lines; digits pass unchanged.
    const Text shop = encode_query_value(shop_id);
    web::WebRequestArgs args;
    args.url = "https://" + endpoints.shop_gift + "/shopGift/getShopGiftInfo?callback=jQuery" + n +
               "&venderId=" + shop + "&_=" + web::timestamp_ms();
    args.cookies = cookies;
    args.extra_headers = referer_line(endpoints, shop);
    args.running = running;
    const web::WebRequestResult reply = web::WebRequest(args);
    // A reply that broke off tells nothing about the shop: the connection
    // failed, not the shop's package, so it reads like no reply at all.
    if (!reply.answered || !reply.complete) return GiftQueryResult::NoReply;
    const Text text = text::utf8_to_gbk(reply.body);
    // Only this call's own wrapper counts: a reply to another callback
    // number leaves the payload empty.
    const Text payload = text::text_between(text, "jQuery" + n + "(", ");");

    script::JsonDoc doc;
    doc.parse(payload);
    if (text::gbk_contains(payload, kNotOpened)) return GiftQueryResult::NotOpened;
    if (text::gbk_contains(payload, kInfoFailed)) return GiftQueryResult::InfoFailed;
    // Only a non-empty array is a gift list; any other value (a string, a
    // number, an object) gives nothing to claim.
    if (doc.type_of("giftList") != script::JsonDoc::kArray || doc.get_text("giftList").empty()) {
        return GiftQueryResult::NoList;
    }

    const long long gifts = doc.count("giftList");
    activity_id = doc.get_text("giftList[0].activityId");
    shop_token = doc.get_text("jshop_token");
    for (long long k = 0; k < gifts; ++k) append_prize_element(doc, std::to_string(k), prize_text);
    return GiftQueryResult::Listed;
}

bool draw_shop_gift(const GiftEndpoints& endpoints, web::CookieRef cookies,
                    std::string_view shop_id, std::string_view activity_id,
                    std::string_view shop_token, bool* answered, const std::atomic<bool>* running) {
    const Text n = callback_number();
    const Text shop = encode_query_value(shop_id);
    web::WebRequestArgs args;
    args.url = "https://" + endpoints.shop_gift + "/shopGift/drawShopGiftInfo?callback=jQuery" + n +
               "&vId=" + shop + "&jshop_token=" + encode_query_value(shop_token) +
               "&aId=" + encode_query_value(activity_id) + "&_=" + web::timestamp_ms();
    args.cookies = cookies;
    args.extra_headers = referer_line(endpoints, shop);
    args.running = running;
    const web::WebRequestResult reply = web::WebRequest(args);
    const bool drawn = text::gbk_contains(text::utf8_to_gbk(reply.body), kDrawn);
    // A reply cut short without the success text may have lost it: that is
    // no answer, unlike a whole reply that lacks it.
    if (answered) *answered = reply.answered && (reply.complete || drawn);
    return drawn;
}

}  // namespace beanpod::gifts
