/*
 * Builds the addresses of the trial-centre requests, sends them and turns only whole replies into
 * GBK text and small result structs. Each fetch treats a reply that did not come back whole as
 * unanswered and returns a default result, so callers tell "no answer" from "answered with
 * nothing" by the answered flags. Parsing is kept apart from fetching, so read_page_count,
 * activity_ids, parse_trial_details and parse_price_reply work on text alone. Activity IDs and
 * SKUs placed into addresses pass through query_value.
 */
#include "trials/trial_catalogue.h"

#include <string>

#include "log/log.h"
#include "script/json_doc.h"
#include "settings/settings.h"
#include "text/charset.h"
#include "trials/trial_options.h"
#include "trials/trial_texts.h"
#include "trials/trial_vocabulary.h"
#include "web/encodings.h"
#include "web/url.h"
#include "web/web_request.h"

namespace beanpod::trials {
namespace {

// IDs and numbers go into addresses as they are when they are plain digits
// and letters; anything else is percent-encoded, so a page cannot add
// parameters of its own to a request.
Text query_value(std::string_view value) { return web::url_encode(value, true); }

// A value that a row may show: a string or a number, nothing else.
Text plain_value(const script::JsonDoc& doc, std::string_view path) {
    // The type is checked before get_text, so an object, array, boolean or null reads as empty.
    const int type = doc.type_of(path);
    if (type != script::JsonDoc::kString && type != script::JsonDoc::kNumber) return {};
    return doc.get_text(path);
}

}  // namespace

TrialEndpoints TrialEndpoints::from(const settings::Settings& settings) {
    // Positional initialisation: the roles must stay in the field order of TrialEndpoints (trial,
    // price, follow, item).
    return {settings.endpoint(settings::Role::JD_TRY), settings.endpoint(settings::Role::JD_PRICE),
            settings.endpoint(settings::Role::JD_FOLLOW),
            settings.endpoint(settings::Role::JD_ITEM)};
}

Text trial_category_ids(bool all_categories, const CategoryChecks& checks) {
    // A temporary CollectOptions is filled so the list comes from the same category_ids code as a
    // run's options.
    CollectOptions options;
    options.all_categories = all_categories;
    options.categories = checks;
    return options.category_ids();
}

Text trial_type_text(std::string_view activity_type) {
    // Each type's number is compared as decimal text, so an unknown or empty type, or one written
    // as "01", falls back to the first entry's name.
    for (const TrialType& type : kTrialTypes)
        if (activity_type == std::to_string(type.number)) return Text(type.name);
    return Text(kTrialTypes[0].name);
}

bool whole_reply(const web::WebRequestResult& reply) { return reply.answered && reply.complete; }

Text catalogue_url(const TrialEndpoints& endpoints, int trial_type, std::string_view cids,
                   long long page) {
    Text url =
        web::endpoint_base(endpoints.trial) +
        "/activity/getActivityList?activityState=0&activityType=" + std::to_string(trial_type);
    // Only the exact text "0" drops the parameter; empty `cids` still appends "&cids=".
    if (cids != "0") url += "&cids=" + Text(cids);
    return url + "&page=" + std::to_string(page);
}

Text read_page_count(std::string_view page) {
    // The object is taken up to the first ";" after the marker; if that ";" falls inside the
    // object, parsing fails and the count is empty.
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
        // Searching from `start` is allowed because `open` and the marker are whole characters;
        // `close` is a one-byte quote, so `close + 1` is again a character boundary for the next
        // search.
        const std::size_t close = text::gbk_find(page, "\"", start);
        if (close == std::string_view::npos) break;
        Text id = text::trim(page.substr(start, close - start));
        // `activity_id=" 12 "` gives "12"; `activity_id=""` adds nothing. A missing closing quote
        // ends the scan, ignoring the rest of the page.
        if (!id.empty()) ids.push_back(std::move(id));
        from = close + 1;
    }
    return ids;
}

CataloguePage fetch_catalogue_page(const TrialEndpoints& endpoints, int trial_type,
                                   std::string_view cids, long long page,
                                   const std::atomic<bool>* running) {
    const Text url = catalogue_url(endpoints, trial_type, cids, page);
    // Passing `running` lets a cleared flag end the request, which then counts as unanswered here.
    const web::WebRequestResult reply = web::WebRequest({.url = url, .running = running});
    if (!whole_reply(reply)) {
        log::warning("trials", "catalogue page " + std::to_string(page) +
                                   (reply.answered ? ": the reply broke off" : ": no reply"));
        return {};
    }
    // The body is converted from UTF-8, which also cuts it at its first NUL.
    return {text::utf8_to_gbk(reply.body), true};
}

std::optional<TrialDetails> parse_trial_details(std::string_view reply_text) {
    script::JsonDoc doc;
    if (!doc.parse(reply_text)) return std::nullopt;
    // Positional: the paths must stay in the field order of TrialDetails.
    TrialDetails details{plain_value(doc, "data.id"),
                         plain_value(doc, "data.trialName"),
                         plain_value(doc, "data.supplyCount"),
                         plain_value(doc, "data.activityType"),
                         plain_value(doc, "data.trialSkuId"),
                         plain_value(doc, "data.largeImage"),
                         plain_value(doc, "data.shopInfo.venderId")};
    // Only id and name are required; supply, type, sku, image and vendor may stay empty.
    if (details.id.empty() || details.name.empty()) return std::nullopt;
    return details;
}

DetailsReply fetch_trial_details(const TrialEndpoints& endpoints, std::string_view activity_id,
                                 const std::atomic<bool>* running) {
    const web::WebRequestResult reply =
        web::WebRequest({.url = web::endpoint_base(endpoints.trial) +
                                "/migrate/getActivityById?id=" + query_value(activity_id),
                         .running = running});
    // An unanswered request gives answered false; an answer that is not JSON, or lacks id or name,
    // gives answered true with no details.
    if (!whole_reply(reply)) return {};
    return {true, parse_trial_details(text::utf8_to_gbk(reply.body))};
}

PriceLookup parse_price_reply(std::string_view reply_text) {
    // The value of the first "p" string is read up to its closing quote and its whole part kept:
    // "59.00" gives 59 and found; a missing field gives 0 and not found, as does "-1.00".
    const long long price = text::leading_integer(text::text_between(reply_text, "p\":\"", "\""));
    return {price, price > 0};
}

PriceLookup lookup_price(const TrialEndpoints& endpoints, std::string_view sku,
                         const std::atomic<bool>* running) {
    const web::WinHttpResult reply = web::WebRequestWinHttp(
        {.url = web::endpoint_base(endpoints.price) + "/prices/mgets?skuIds=J_" + query_value(sku),
         .running = running});
    // A price cut short could read as another number.
    if (!reply.answered || !reply.complete) return {};
    return parse_price_reply(reply.text);
}

Bytes fetch_thumbnail(std::string_view url) {
    // An empty address sends no request. No `running` flag is passed, so this request cannot be
    // stopped.
    if (url.empty()) return {};
    web::WebRequestResult reply = web::WebRequest({.url = Text(url)});
    // The size is checked only after the whole body has been received.
    if (!reply.answered || !reply.complete || reply.body.size() > kMaxThumbnailBytes) return {};
    return std::move(reply.body);
}

}  // namespace beanpod::trials
