#pragma once
// The outage rule of every run that works through items: after `limit` items
// in a row got no reply, JD is taken to be unreachable and the run ends as
// EndKind::NoReply instead of trying every remaining item (a list of
// thousands would otherwise take hours to learn that the network is down).
// The run's resume point goes back to the first item of that streak, so the
// items that got no reply are tried again by the next run.

namespace beanpod::app {

class OutageRule final {
public:
    static constexpr int kDefaultLimit = 5;

    // A limit below 1 switches the rule off.
    explicit OutageRule(int limit = kDefaultLimit) : limit_(limit) {}

    // Notes one item's outcome; `position` is the item's row or ID. True when
    // the run must end now.
    bool note(bool answered, long long position) {
        if (answered) {
            streak_ = 0;
            return false;
        }
        if (streak_ == 0) first_unanswered_ = position;
        ++streak_;
        return limit_ > 0 && streak_ >= limit_;
    }

    // The items without a reply since the last answer.
    int streak() const { return streak_; }
    // The first item of the current streak (meaningful while streak() > 0).
    long long first_unanswered() const { return first_unanswered_; }
    int limit() const { return limit_; }

private:
    int limit_;
    int streak_ = 0;
    long long first_unanswered_ = 0;
};

}  // namespace beanpod::app
