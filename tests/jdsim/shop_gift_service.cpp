/*
 * Registers two JSONP routes on the JdSim that answer the gift package query and the draw from
 * shared state in Impl. Tests shape that state through the setters and read it back through
 * draws() and queried_shops(). The route lambdas hold only a weak_ptr, so once the service is gone
 * they return without setting any content. Each handler locks the one mutex while it reads and
 * changes the state, then wraps the reply outside it. A successful draw marks the (account, shop)
 * pair as drawn, which changes later answers of both routes for that pair.
 */
#include "shop_gift_service.h"

#include <mutex>
#include <set>

#include "sim_text.h"

namespace jdsim {
namespace {

std::string wrap(const httplib::Request& req, const std::string& json) {
    // A request without a callback parameter gets "(json);", because httplib returns an empty
    // string for a missing parameter.
    return req.get_param_value("callback") + "(" + json + ");";
}

std::string account_of(const httplib::Request& req) {
    // All requests without a pin cookie share the same empty account.
    return sim_text::cookie_value(req.get_header_value("Cookie"), "pin");
}

}  // namespace

struct ShopGiftService::Impl {
    std::mutex mutex;
    // nullopt marks a shop added without a package. Only a shop never added falls back to
    // default_package.
    std::map<std::string, std::optional<ShopPackage>> shops;
    std::optional<ShopPackage> default_package;
    std::map<std::pair<std::string, std::string>, DrawOutcome> outcomes;
    std::set<std::pair<std::string, std::string>> drawn;
    std::vector<DrawRecord> draws;
    std::vector<std::string> queried;
    std::string query_cookie;

    std::optional<ShopPackage> package_of(const std::string& shop_id) {
        auto it = shops.find(shop_id);
        if (it != shops.end()) return it->second;
        return default_package;
    }
};

ShopGiftService::ShopGiftService(JdSim& sim) : impl_(std::make_shared<Impl>()) {
    std::weak_ptr<Impl> weak = impl_;
    sim.route("GET", kQueryPath, [weak](const httplib::Request& req, httplib::Response& res) {
        auto impl = weak.lock();
        if (!impl) return;
        const std::string shop = req.get_param_value("venderId");
        const std::string account = account_of(req);
        std::string json;
        {
            std::lock_guard lock(impl->mutex);
            // Recorded before the checks, so failed queries appear too.
            impl->queried.push_back(shop);
            std::optional<ShopPackage> package = impl->package_of(shop);
            if (!package) {
                json = R"({"code":"-1","msg":"店铺未开通礼包","giftList":null})";
            } else if (impl->drawn.count({account, shop})) {
                json = R"({"code":"-2","msg":"查询礼包信息失败"})";
            } else {
                json = package_json(*package);
            }
            if (!impl->query_cookie.empty()) res.set_header("Set-Cookie", impl->query_cookie);
        }
        res.set_content(wrap(req, json), "text/javascript;charset=UTF-8");
    });
    sim.route("GET", kDrawPath, [weak](const httplib::Request& req, httplib::Response& res) {
        auto impl = weak.lock();
        if (!impl) return;
        DrawRecord record{account_of(req), req.get_param_value("vId"), req.get_param_value("aId"),
                          req.get_param_value("jshop_token"), false};
        std::string json;
        {
            std::lock_guard lock(impl->mutex);
            std::optional<ShopPackage> package = impl->package_of(record.shop_id);
            const auto key = std::make_pair(record.account, record.shop_id);
            auto outcome = impl->outcomes.find(key);
            // Checks run in this order: no package, or a mismatched activity ID or token (-3);
            // already drawn (-2); forced Failure (-4); otherwise success. For example, a second
            // draw after a success gets -2, while a Failure outcome keeps answering -4 without
            // marking the pair drawn.
            if (!package || package->activity_id != record.activity_id ||
                package->token != record.token) {
                json = R"({"code":"-3","msg":"参数错误"})";
            } else if (impl->drawn.count(key)) {
                json = R"({"code":"-2","msg":"您已领取过该礼包"})";
            } else if (outcome != impl->outcomes.end() && outcome->second == DrawOutcome::Failure) {
                json = R"({"code":"-4","msg":"礼包已领完"})";
            } else {
                json = R"({"code":"0","msg":"领取成功"})";
                record.succeeded = true;
                impl->drawn.insert(key);
            }
            // Every attempt is recorded, whatever its answer.
            impl->draws.push_back(record);
        }
        res.set_content(wrap(req, json), "text/javascript;charset=UTF-8");
    });
}

std::string ShopGiftService::package_json(const ShopPackage& package) {
    // Two gifts give {"code":"0","giftList":[{...},{...}],"jshop_token":"a1b2c3d4"}, and no gifts
    // give an empty giftList. Gift fields are pasted in verbatim.
    std::string json = R"({"code":"0","giftList":[)";
    for (std::size_t i = 0; i < package.gifts.size(); ++i) {
        const SimGift& gift = package.gifts[i];
        if (i) json += ',';
        json += R"({"activityId":")" + package.activity_id + R"(","prizeType":)" + gift.prize_type +
                R"(,"quota":)" + gift.quota + R"(,"discount":)" + gift.discount +
                R"(,"sendCount":1})";
    }
    json += R"(],"jshop_token":")" + package.token + R"("})";
    return json;
}

void ShopGiftService::add_shop(const std::string& shop_id, ShopPackage package) {
    std::lock_guard lock(impl_->mutex);
    impl_->shops[shop_id] = std::move(package);
}

void ShopGiftService::add_shop_without_package(const std::string& shop_id) {
    std::lock_guard lock(impl_->mutex);
    impl_->shops[shop_id] = std::nullopt;
}

void ShopGiftService::set_default_package(std::optional<ShopPackage> package) {
    std::lock_guard lock(impl_->mutex);
    impl_->default_package = std::move(package);
}

void ShopGiftService::set_draw_outcome(const std::string& account, const std::string& shop_id,
                                       DrawOutcome outcome) {
    std::lock_guard lock(impl_->mutex);
    impl_->outcomes[{account, shop_id}] = outcome;
}

void ShopGiftService::mark_drawn(const std::string& account, const std::string& shop_id) {
    std::lock_guard lock(impl_->mutex);
    impl_->drawn.insert({account, shop_id});
}

void ShopGiftService::set_query_cookie(const std::string& set_cookie) {
    std::lock_guard lock(impl_->mutex);
    impl_->query_cookie = set_cookie;
}

std::vector<DrawRecord> ShopGiftService::draws() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->draws;
}

std::vector<std::string> ShopGiftService::queried_shops() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->queried;
}

}  // namespace jdsim
