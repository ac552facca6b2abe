#pragma once
// Client side of JD's trial centre catalogue: the category list, the page
// count, the activity IDs of a catalogue page, one trial's details, a
// product's price and a thumbnail. None of these requests acts for the
// account: they carry no cookie text.

#include <atomic>
#include <optional>
#include <string_view>
#include <vector>
#include "text/text.h"
#include "trials/trial_run_controls.h"
#include "web/web_request.h"

namespace beanpod::settings {
class Settings;
}  // namespace beanpod::settings

namespace beanpod::trials {

// Hosts of the roles the trial requests use, read once per run.
struct TrialEndpoints {
    Text trial;   // JD_TRY
    Text price;   // JD_PRICE
    Text follow;  // JD_FOLLOW
    Text item;    // JD_ITEM

    static TrialEndpoints from(const settings::Settings& settings);
};

// The category list sent as "cids" (CollectOptions::category_ids).
Text trial_category_ids(bool all_categories, const CategoryChecks& checks);

// The trial type text shown for a reply's "data.activityType".
Text trial_type_text(std::string_view activity_type);

// The catalogue page address: type, categories (none sent for "0") and page.
Text catalogue_url(const TrialEndpoints& endpoints, int trial_type, std::string_view cids,
                   long long page);
// "pagination.pages" of the page's `var pageConfig = {...};`, read as data
// (nothing of the page is executed); empty when there is no configuration.
Text read_page_count(std::string_view page);
// Every value of an activity_id="..." attribute, in page order, trimmed,
// empty ones left out; an ID given twice is read twice.
std::vector<Text> activity_ids(std::string_view page);

// Whether a reply is JD's answer: it came back, and whole. A reply that
// broke off is no answer (its text may end anywhere, even inside the very
// words an outcome is read from).
bool whole_reply(const web::WebRequestResult& reply);

struct CataloguePage {
    Text text;              // the page as GBK text
    bool answered = false;  // a whole reply came back
};
// `running` (the task's flag, may be null): a cleared flag ends the request
// in hand, unanswered.
CataloguePage fetch_catalogue_page(const TrialEndpoints& endpoints, int trial_type,
                                   std::string_view cids, long long page,
                                   const std::atomic<bool>* running = nullptr);

// One trial as the detail reply describes it. Each value is the reply's
// string or number there; anything else (absent, null, an object, an array,
// true/false) reads as empty.
struct TrialDetails {
    Text id;           // data.id
    Text name;         // data.trialName
    Text supply;       // data.supplyCount
    Text type;         // data.activityType
    Text sku;          // data.trialSkuId
    Text large_image;  // data.largeImage (scheme-relative)
    Text vendor;       // data.shopInfo.venderId
};
// Nothing when the reply is not JSON or lacks data.id or data.trialName.
std::optional<TrialDetails> parse_trial_details(std::string_view reply_text);
struct DetailsReply {
    bool answered = false;                // a whole reply came back
    std::optional<TrialDetails> details;  // what it held
};
DetailsReply fetch_trial_details(const TrialEndpoints& endpoints, std::string_view activity_id,
                                 const std::atomic<bool>* running = nullptr);

struct PriceLookup {
    long long price = 0;  // whole yuan
    bool found = false;   // the price is above 0
};
// The whole number at the start of the reply's first "p" field.
PriceLookup parse_price_reply(std::string_view reply_text);
PriceLookup lookup_price(const TrialEndpoints& endpoints, std::string_view sku,
                         const std::atomic<bool>* running = nullptr);

// The thumbnail's bytes; empty when no whole reply came back or the reply
// is larger than any picture shown (kMaxThumbnailBytes).
inline constexpr std::size_t kMaxThumbnailBytes = 20u * 1024 * 1024;
Bytes fetch_thumbnail(std::string_view url);

}  // namespace beanpod::trials
