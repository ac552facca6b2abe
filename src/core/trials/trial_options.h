#pragma once
// The settings of the two trial runs, each in one struct: what the window's
// controls or the command line's options hold, the settings keys and
// defaults in one table, and validate() saying what is wrong. Both views
// fill the struct and ask it; the runs read it anew before each trial, so a
// change made during a run applies from the next trial on.

#include <array>
#include <string_view>

#include "text/text.h"
#include "trials/trial_run_controls.h"

namespace beanpod::settings {
class Settings;
}  // namespace beanpod::settings

namespace beanpod::trials {

// A setting of the trial runs in the settings file: section "trials", the
// key, and the value used when the key is absent.
struct OptionSetting {
    std::string_view key;
    std::string_view default_value;
};
inline constexpr std::string_view kOptionSection = "trials";
inline constexpr OptionSetting kTrialTypeSetting{"trial_type", "1"};
inline constexpr OptionSetting kShowPricesSetting{"show_prices", "0"};
inline constexpr OptionSetting kPauseSetting{"pause", "5"};
inline constexpr OptionSetting kRandomPauseSetting{"random_pause", "0"};
inline constexpr OptionSetting kMaxAppliesSetting{"max_applies", "0"};
inline constexpr std::array<OptionSetting, 5> kOptionSettings = {
    kTrialTypeSetting, kShowPricesSetting, kPauseSetting, kRandomPauseSetting, kMaxAppliesSetting};

// The catalogue collection.
struct CollectOptions {
    bool all_categories = false;  // "全部分类": every category
    CategoryChecks categories{};  // in the order of kCategories
    int trial_type = 1;           // "activityType": 1, 3 or 5
    bool show_prices = false;     // look each product's price up (and filter by it)
    Text lowest_price;            // whole yuan, as typed ("" for none)
    Text highest_price;

    // "cids": "0" (none sent) for all categories or none checked, else the
    // checked categories' numbers in table order, comma-separated.
    Text category_ids() const;
    // Whether a product of this price is listed: the filter applies only
    // with prices shown, the lowest at least 1 and the highest above 0;
    // both bounds are in the range.
    bool keeps_price(long long price) const;
    // What is wrong, as the message the user sees; empty when nothing is: a
    // highest price given below the lowest ("请填入一个大于最低价格的数值").
    Text validate() const;

    static CollectOptions from(const TrialRunControls& controls);
    static CollectOptions from(const settings::Settings& settings);
};

// The application run.
struct ApplyOptions {
    // The shortest pause between two applications: JD flags accounts that
    // apply faster.
    static constexpr long long kMinPause = 5;
    static constexpr long long kMaxRandomPause = 10;

    bool random_interval = false;  // a fresh random 5 to 10 s before each row
    long long delay_seconds = 5;   // otherwise this, at least kMinPause
    int daily_limit = 0;           // most applications a day (0: no limit of ours)

    // The pause before a row: what was asked for, never below kMinPause.
    long long pause_seconds() const;
    // "试用申请延迟最小为5秒，请设置一个大于5的整数" for a delay below 5 s
    // (with the random interval off); empty when nothing is wrong.
    Text validate() const;

    static ApplyOptions from(const TrialRunControls& controls);
    static ApplyOptions from(const settings::Settings& settings);
};

}  // namespace beanpod::trials
