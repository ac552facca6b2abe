#pragma once
// jdsim's shop gift service: the follower gift package query and draw.
//
// Shops are added with or without a package; a shop never added answers
// "店铺未开通礼包" unless a default package is set (benchmarks). Replies are
// JSONP wrapped in the "callback" parameter of the request, as JD does. The
// account is told by the value of the "pin" cookie; an account that has
// drawn a shop's package gets the "信息失败" answer for that shop from then on.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jdsim.h"

namespace jdsim {

struct SimGift {
    // JSON texts as they go into the reply: numbers bare, strings quoted.
    std::string prize_type = "4";
    std::string quota = "0";
    std::string discount = "5";
};

struct ShopPackage {
    std::vector<SimGift> gifts;
    std::string activity_id = "5000001";
    std::string token = "a1b2c3d4";
};

// What a draw answers for one account and shop.
enum class DrawOutcome { Success, Failure };

struct DrawRecord {
    std::string account;
    std::string shop_id;
    std::string activity_id;
    std::string token;
    bool succeeded = false;
};

class ShopGiftService final {
public:
    static constexpr const char* kQueryPath = "/shopGift/getShopGiftInfo";
    static constexpr const char* kDrawPath = "/shopGift/drawShopGiftInfo";

    explicit ShopGiftService(JdSim& sim);
    ShopGiftService(const ShopGiftService&) = delete;
    ShopGiftService& operator=(const ShopGiftService&) = delete;

    void add_shop(const std::string& shop_id, ShopPackage package);
    void add_shop_without_package(const std::string& shop_id);
    // The package of every shop not added explicitly; nullopt: none.
    void set_default_package(std::optional<ShopPackage> package);
    // A draw by `account` at `shop_id` fails with this outcome (default Success).
    void set_draw_outcome(const std::string& account, const std::string& shop_id,
                          DrawOutcome outcome);
    // As if the account had drawn the shop's package before.
    void mark_drawn(const std::string& account, const std::string& shop_id);
    // A Set-Cookie line sent with every query reply (empty: none).
    void set_query_cookie(const std::string& set_cookie);

    std::vector<DrawRecord> draws() const;
    // Shop IDs queried, in order.
    std::vector<std::string> queried_shops() const;

    // The query reply's JSON for a package, as the service writes it.
    static std::string package_json(const ShopPackage& package);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace jdsim
