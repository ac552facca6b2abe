/*
 * Turns the trial runs' settings into two structs, one per run, filled either from the window's
 * controls or from the "trials" section of the settings file. Each struct checks its own values
 * and derives what a run sends or waits. The runs call from() again before each trial, so the
 * values here are re-read rather than cached. Numeric fields are parsed with leading_integer, so
 * text typed into a field is taken up to its first non-digit.
 */
#include "trials/trial_options.h"

#include <algorithm>

#include "settings/settings.h"
#include "trials/trial_texts.h"
#include "trials/trial_vocabulary.h"
#include "web/encodings.h"

namespace beanpod::trials {
namespace {

// A missing key falls back to the default in the OptionSetting table, so every key in
// kOptionSettings reads as some value.
Text read(const settings::Settings& settings, const OptionSetting& setting) {
    return settings.read_value(kOptionSection, setting.key, setting.default_value);
}

bool read_flag(const settings::Settings& settings, const OptionSetting& setting) {
    // Any nonzero leading integer counts as on: "1" and "2" are on, "0" is off.
    return text::leading_integer(read(settings, setting)) != 0;
}

}  // namespace

Text CollectOptions::category_ids() const {
    // "0" means no category filter, so the checked boxes are ignored when all categories is set.
    if (all_categories) return "0";
    Text ids;
    for (std::size_t i = 0; i < kCategories.size(); ++i)
        if (categories[i]) ids += kCategories[i].numbers;
    // The last character of the joined numbers is dropped, which is the trailing separator of the
    // comma-separated result.
    if (!ids.empty()) ids.pop_back();
    return ids.empty() ? Text("0") : ids;
}

bool CollectOptions::keeps_price(long long price) const {
    if (!show_prices) return true;
    const long long lowest = text::leading_integer(lowest_price);
    const long long highest = text::leading_integer(highest_price);
    // An unusable bound turns the whole filter off, not just that side. Example: lowest "0",
    // highest "50" keeps a price of 80; lowest "10", highest "50" keeps 10 and 50 but not 9 or 51.
    if (lowest < 1 || highest <= 0) return true;
    return price >= lowest && price <= highest;
}

Text CollectOptions::validate() const {
    // An empty highest price is never an error. Highest "20" with lowest "50" yields the range
    // message.
    if (!highest_price.empty() &&
        text::leading_integer(highest_price) < text::leading_integer(lowest_price))
        return Text(texts::kPriceRange);
    return {};
}

CollectOptions CollectOptions::from(const TrialRunControls& controls) {
    CollectOptions options;
    options.all_categories = controls.all_categories();
    // The category checks are copied only when needed; with all categories on, they stay all
    // false.
    if (!options.all_categories) options.categories = controls.category_checks();
    options.trial_type = controls.trial_type();
    options.show_prices = controls.show_prices();
    if (options.show_prices) {
        options.lowest_price = controls.lowest_price_text();
        options.highest_price = controls.highest_price_text();
    }
    return options;
}

CollectOptions CollectOptions::from(const settings::Settings& settings) {
    CollectOptions options;
    // A stored type is taken only when it matches one of kTrialTypes; any other number keeps the
    // default 1.
    const long long type = text::leading_integer(read(settings, kTrialTypeSetting));
    for (const TrialType& known : kTrialTypes)
        if (known.number == type) options.trial_type = known.number;
    options.show_prices = read_flag(settings, kShowPricesSetting);
    // Categories and price bounds are not read from settings, so category_ids() gives "0" and a
    // price filter stays off however show_prices is set.
    return options;
}

long long ApplyOptions::pause_seconds() const {
    // A fresh value is drawn on every call, so each row waits a different 5 to 10 s.
    if (random_interval) return web::random_between(kMinPause, kMaxRandomPause);
    // A delay of 3 gives 5, and 12 gives 12.
    return std::max(kMinPause, delay_seconds);
}

Text ApplyOptions::validate() const {
    // With the random interval on, any delay passes, because it is not used.
    if (!random_interval && delay_seconds < kMinPause) return Text(texts::kDelayTooSmall);
    return {};
}

ApplyOptions ApplyOptions::from(const TrialRunControls& controls) {
    ApplyOptions options;
    options.random_interval = controls.random_interval();
    // daily_limit is not set from the controls and stays 0.
    options.delay_seconds = text::leading_integer(controls.delay_text());
    return options;
}

ApplyOptions ApplyOptions::from(const settings::Settings& settings) {
    ApplyOptions options;
    options.random_interval = read_flag(settings, kRandomPauseSetting);
    options.delay_seconds = text::leading_integer(read(settings, kPauseSetting));
    options.daily_limit =
        static_cast<int>(std::max(0LL, text::leading_integer(read(settings, kMaxAppliesSetting))));
    return options;
}

}  // namespace beanpod::trials
