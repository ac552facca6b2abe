/*
 * Counts a day's steps of one kind in the account's store; after the first failed read or write it
 * warns once and from then on counts only in memory, on top of the last figure read, never going
 * back to the store.
 */
#include "app/daily_quota.h"

#include "app/shop_store.h"
#include "log/log.h"

namespace beanpod::app {

DailyQuota::DailyQuota(ShopStore& store, std::string kind, long long limit)
    : store_(store), kind_(std::move(kind)), limit_(limit) {}

long long DailyQuota::today() {
    if (!kept_) return last_;
    if (const auto count = store_.count_today(kind_)) {
        last_ = *count;
    } else {
        kept_ = false;
        log::warning("quota", "the day's " + kind_ + " are counted in this process only");
    }
    return last_;
}

long long DailyQuota::add_one() {
    if (kept_) {
        if (const auto count = store_.add_today(kind_)) return last_ = *count;
        kept_ = false;
        log::warning("quota", "the day's " + kind_ + " are counted in this process only");
    }
    return ++last_;
}

}  // namespace beanpod::app
