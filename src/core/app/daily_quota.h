#pragma once
// A day's most of one kind of step an account may take (shops followed,
// ...), counted in the account's store (ShopStore's day counters), so that
// every process working for the account in a day (the window, a timer, a
// second terminal) counts against the same figure. Each step is written as
// it is taken: a killed process loses none, and the next process starts
// from the day's true count.

#include <string>
#include <string_view>

namespace beanpod::app {

class ShopStore;

// The day counter's kind for shops followed by drawing their gift package.
inline constexpr std::string_view kFollowsToday = "follows";

class DailyQuota final {
public:
    // `limit`: the day's most (0: none may be taken). The store is the
    // account's, opened; it outlives the quota.
    DailyQuota(ShopStore& store, std::string kind, long long limit);

    long long limit() const { return limit_; }
    // The day's count as the store has it now. When the store cannot be
    // read or written (logged), the steps of this process are counted in
    // memory on top of the last count read, so a broken file never lifts the
    // limit.
    long long today();
    bool reached() { return today() >= limit_; }
    // Counts one step taken and gives the day's count after it.
    long long add_one();
    // False once the store failed to keep a count.
    bool kept_in_store() const { return kept_; }

private:
    ShopStore& store_;
    std::string kind_;
    long long limit_ = 0;
    long long last_ = 0;  // the count last read or written
    bool kept_ = true;
};

}  // namespace beanpod::app
