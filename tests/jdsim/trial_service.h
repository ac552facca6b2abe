#pragma once
// jdsim's trial centre: catalogue pages, activity details, the price
// service, thumbnails, following a shop and applying for a trial.
//
// Catalogue pages list the trials of the requested type ("activityType")
// and categories ("cids", all when absent) as activity_id="..." attributes,
// with a `var pageConfig = {...};` script giving pagination.pages. Details
// are JSON under "data"; prices answer [{"id":"J_<sku>","p":"<price>"}], a
// price of "-1.00" when the product has none. Accounts are told by the
// "pin" cookie. An application answers, in this order: no account → "请先
// 登陆"; more than the burst limit within the burst window → "操作不要太快
// 哦"; applied before → "重复申请"; an activity set to fail or unknown →
// another text; otherwise "申请成功".

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "jdsim.h"

namespace jdsim {

enum class ThumbnailFormat { Png, Jpeg, Gif, Webp };

struct SimTrial {
    std::string id;    // activity ID
    std::string name;  // UTF-8
    std::string sku;
    std::string vendor = "9000001";
    std::string supply = "5";
    int type = 1;  // 1 免费试用, 3 闪电试, 5 30天试用 (others are possible)
    int category = 737;
    std::string price = "99.00";  // "" or "-1.00": no price
    ThumbnailFormat thumbnail = ThumbnailFormat::Png;
    bool apply_fails = false;  // the application answers "活动已结束"
};

struct FollowRecord {
    std::string account;
    std::string vendor;
    std::string sys_name;
};

struct ApplicationRecord {
    std::string account;
    std::string activity_id;
    std::string answer;  // the message JD gave, UTF-8
};

class TrialService final {
public:
    static constexpr const char* kListPath = "/activity/getActivityList";
    static constexpr const char* kDetailPath = "/migrate/getActivityById";
    static constexpr const char* kPricePath = "/prices/mgets";
    static constexpr const char* kFollowPath = "/rpc/shardVender/follow";
    static constexpr const char* kApplyPath = "/migrate/apply";

    explicit TrialService(JdSim& sim);
    TrialService(const TrialService&) = delete;
    TrialService& operator=(const TrialService&) = delete;

    void add_trial(SimTrial trial);
    // `count` trials with IDs from `first_id` up, of type 1 and category 737,
    // prices 1..`count` yuan, thumbnails in turn of the four formats.
    void add_trials(int count, long long first_id = 100000);
    // Trials listed per catalogue page (20 by default).
    void set_page_size(int size);
    // More than `limit` applications of one account within `window` are
    // answered "操作不要太快哦" (default: 5 within 2 seconds; 0 switches it off).
    void set_burst_limit(int limit, std::chrono::milliseconds window);

    std::vector<FollowRecord> follows() const;
    std::vector<ApplicationRecord> applications() const;

    // The thumbnail bytes served for a format (to compare with what a client shows).
    static std::string thumbnail_bytes(ThumbnailFormat format);
    static const char* thumbnail_extension(ThumbnailFormat format);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    JdSim* sim_ = nullptr;
};

}  // namespace jdsim
