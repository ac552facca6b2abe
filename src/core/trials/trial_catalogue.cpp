#include "trials/trial_catalogue.h"

#include <string>

#include "app/settings.h"
#include "log/log.h"
#include "script/json_doc.h"
#include "trials/trial_texts.h"
#include "web/encodings.h"
#include "web/url.h"
#include "web/web_request.h"

namespace beanpod::trials {
namespace {

// The numbers each category box appends, in the order the boxes are read.
constexpr std::string_view kCategoryNumbers[kCategoryCount] = {
    "737,",                                                                       // 家用电器
    "652,9987,",                                                                  // 手机数码
    "670,",                                                                       // 电脑办公
    "1620,6728,9847,9855,6196,15248,",                                            // 家居家装
    "1316,15901,",                                                                // 个护美妆
    "1315,1672,1318,11729,",                                                      // 服饰鞋包
    "1319,6233,",                                                                 // 母婴玩具
    "12218,",                                                                     // 生鲜美食
    "1713,4051,4052,4053,7191,7192,5272,",                                        // 图书音像
    "5025,6144,",                                                                 // 钟表奢品
    "1320,12259,",                                                                // 食品饮料
    "4938,13314,6994,9192,12473,6196,5272,12379,13678,15083,15126,15980,16750,",  // 更多惊喜
};

// IDs and numbers go into addresses as they are when they are plain digits
// and letters; anything else is percent-encoded, so a page cannot add
// parameters of its own to a request.
Text query_value(std::string_view value) { return web::url_encode(value, true); }

// A value that a row may show: a string or a number, nothing else.
Text plain_value(const script::JsonDoc& doc, std::string_view path) {
    const int type = doc.type_of(path);
    if (type != script::JsonDoc::kString && type != script::JsonDoc::kNumber) return {};
    return doc.get_text(path);
}

}  // namespace

TrialEndpoints TrialEndpoints::from(const app::Settings& settings) {
    return {settings.endpoint(app::Role::JD_TRY), settings.endpoint(app::Role::JD_PRICE),
            settings.endpoint(app::Role::JD_FOLLOW), settings.endpoint(app::Role::JD_ITEM)};
}

Text trial_category_ids(bool all_categories, const CategoryChecks& checks) {
    if (all_categories) return "0";
    Text ids;
    for (int i = 0; i < kCategoryCount; ++i)
        if (checks[static_cast<std::size_t>(i)]) ids += kCategoryNumbers[i];
    if (!ids.empty()) ids.pop_back();
    return ids.empty() ? Text("0") : ids;
}

Text trial_category_ids(const TrialRunControls& controls) {
    if (controls.all_categories()) return "0";
    return trial_category_ids(false, controls.category_checks());
}

Text trial_type_text(std::string_view activity_type) {
    if (activity_type == "3") return Text(texts::kFlash);
    if (activity_type == "5") return Text(texts::kThirtyDays);
    return Text(texts::kFree);
}

Text catalogue_url(const TrialEndpoints& endpoints, int trial_type, std::string_view cids,
                   long long page) {
    Text url =
        web::endpoint_base(endpoints.trial) +
        "/activity/getActivityList?activityState=0&activityType=" + std::to_string(trial_type);
    if (cids != "0") url += "&cids=" + Text(cids);
    return url + "&page=" + std::to_string(page);
}

Text read_page_count(std::string_view page) {
    const Text config = text::text_between(page, "var pageConfig = ", ";");
    if (config.empty()) return {};
    script::JsonDoc doc;
    if (!doc.parse(config)) return {};
    return plain_value(doc, "pagination.pages");
}

std::vector<Text> activity_ids(std::string_view page) {
    constexpr std::string_view kOpen = "activity_id=\"";
    std::vector<Text> ids;
    std::size_t from = 0;
    while (true) {
        const std::size_t open = text::gbk_find(page, kOpen, from);
        if (open == std::string_view::npos) break;
        const std::size_t start = open + kOpen.size();
        const std::size_t close = text::gbk_find(page, "\"", start);
        if (close == std::string_view::npos) break;
        Text id = text::trim(page.substr(start, close - start));
        if (!id.empty()) ids.push_back(std::move(id));
        from = close + 1;
    }
    return ids;
}

CataloguePage fetch_catalogue_page(const TrialEndpoints& endpoints, int trial_type,
                                   std::string_view cids, long long page,
                                   const std::atomic<bool>* running) {
    const Text url = catalogue_url(endpoints, trial_type, cids, page);
    const web::WebRequestResult reply = web::WebRequest({.url = url, .running = running});
    if (!reply.answered)
        log::warning("trials", "catalogue page " + std::to_string(page) + ": no reply");
    return {web::utf8_to_gbk(reply.body), reply.answered};
}

std::optional<TrialDetails> parse_trial_details(std::string_view reply_text) {
    script::JsonDoc doc;
    if (!doc.parse(reply_text)) return std::nullopt;
    TrialDetails details{plain_value(doc, "data.id"),
                         plain_value(doc, "data.trialName"),
                         plain_value(doc, "data.supplyCount"),
                         plain_value(doc, "data.activityType"),
                         plain_value(doc, "data.trialSkuId"),
                         plain_value(doc, "data.largeImage"),
                         plain_value(doc, "data.shopInfo.venderId")};
    if (details.id.empty() || details.name.empty()) return std::nullopt;
    return details;
}

std::optional<TrialDetails> fetch_trial_details(const TrialEndpoints& endpoints,
                                                std::string_view activity_id,
                                                const std::atomic<bool>* running) {
    const web::WebRequestResult reply =
        web::WebRequest({.url = web::endpoint_base(endpoints.trial) +
                                "/migrate/getActivityById?id=" + query_value(activity_id),
                         .running = running});
    if (!reply.answered) return std::nullopt;
    return parse_trial_details(web::utf8_to_gbk(reply.body));
}

PriceLookup parse_price_reply(std::string_view reply_text) {
    const long long price = text::leading_integer(text::text_between(reply_text, "p\":\"", "\""));
    return {price, price > 0};
}

PriceLookup lookup_price(const TrialEndpoints& endpoints, std::string_view sku,
                         const std::atomic<bool>* running) {
    const web::WinHttpResult reply = web::WebRequestWinHttp(
        {.url = web::endpoint_base(endpoints.price) + "/prices/mgets?skuIds=J_" + query_value(sku),
         .running = running});
    if (!reply.answered) return {};
    return parse_price_reply(reply.text);
}

Bytes fetch_thumbnail(std::string_view url) {
    if (url.empty()) return {};
    web::WebRequestResult reply = web::WebRequest({.url = Text(url)});
    if (!reply.answered || !reply.complete || reply.body.size() > kMaxThumbnailBytes) return {};
    return std::move(reply.body);
}

}  // namespace beanpod::trials
