/*
 * Serves shop sign-in pages through one exact-path route per shop, each sharing an Impl that
 * records visits, which accounts have signed in where, and the test controls. A request reads the
 * pin cookie, waits while its shop is held, records the visit, picks the result box and builds the
 * page with page_html() and filler(). For a cut-short shop, it then streams only the part before
 * the result area. hold() and release() pair with the condition variable, and the destructor sets
 * closing so no request stays blocked.
 */
#include "shop_signin_service.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "sim_text.h"

namespace jdsim {

struct ShopSignInService::Impl {
    mutable std::mutex mutex;
    std::condition_variable released;
    // Keyed by shop ID; nullopt is a shop whose page has no result box.
    std::map<std::string, std::optional<std::string>> shops;
    // (account, shop) pairs that have signed in; a pair already present turns later visits into
    // the already-signed box.
    std::set<std::pair<std::string, std::string>> signed_in;
    std::set<std::string> held;
    std::set<std::string> cut;
    // Per shop, the number of requests blocked in the handler, as read by waiting().
    std::map<std::string, int> waiting;
    std::vector<SignInVisit> visits;
    // Read on each request, so set_page_padding() applies to the next page served.
    std::size_t padding = 2048;
    bool closing = false;
};

namespace {

const char kVisitorBody[] =
    "<div class=\"login-tip\"><p>您还没有登录</p>"
    "<a class=\"btn\" href=\"https://passport.jd.com/new/login.aspx\">请登录后签到</a></div>";

// Filler in the mix of a shop page: for every 100 bytes about 10 of style
// sheet, 55 of nested product markup and 35 of scripts with inline data,
// with comments between the floors.
std::string filler(std::size_t bytes) {
    // Each of the three parts grows in whole chunks until it reaches its share, so each can
    // overshoot, and a padding of 0 still yields the empty style, floor and script wrappers. For
    // 2048 bytes, the targets are 204, 1126 and 716.
    std::string css = "<style type=\"text/css\">\n";
    for (int n = 0; css.size() < bytes / 10; ++n) {
        const std::string k = std::to_string(n);
        css += ".floor-" + k + " .mc li{float:left;width:236px;margin:0 10px 10px 0}.floor-" + k +
               " .p-name a:hover{color:#e4393c;text-decoration:underline}\n.floor-" + k +
               " .p-price em{font-family:Verdana;font-size:12px}/* floor " + k + " */\n";
    }
    css += "</style>\n";

    std::string goods = "<div class=\"floors\">\n";
    const std::size_t goods_bytes = bytes * 55 / 100;
    // n counts items across floors, so each SKU (100000+n) is unique and prices cycle through
    // 10..99.
    for (int floor = 0, n = 0; goods.size() < goods_bytes; ++floor) {
        goods += "<!-- floor " + std::to_string(floor) + " begin -->\n<div class=\"floor floor-" +
                 std::to_string(floor) + "\" data-floor=\"" + std::to_string(floor) +
                 "\"><div class=\"mt\"><h3>店铺热卖 第" + std::to_string(floor + 1) +
                 "楼</h3></div>\n<div class=\"mc\"><ul class=\"goods-list\">\n";
        // A floor holds at most 8 items and stops early once the target is reached.
        for (int k = 0; k < 8 && goods.size() < goods_bytes; ++k, ++n) {
            const std::string sku = std::to_string(100000 + n);
            goods +=
                "<li class=\"goods\" data-sku=\"" + sku +
                "\"><div class=\"p-img\"><a href=\"//item.jd.com/" + sku +
                ".html\" target=\"_blank\"><img width=\"220\" height=\"220\" "
                "src=\"//img.jd.com/n1/" +
                sku + ".jpg\" alt=\"\"></a></div><div class=\"p-name\"><a href=\"//item.jd.com/" +
                sku + ".html\" title=\"店铺热卖商品 " + std::to_string(n) + "\">店铺热卖商品 " +
                std::to_string(n) + "</a></div><div class=\"p-price\"><strong><em>&yen;</em><i>" +
                std::to_string(10 + n % 90) + ".00</i></strong></div></li>\n";
        }
        goods += "</ul></div></div>\n<!-- floor " + std::to_string(floor) + " end -->\n";
    }
    goods += "</div>\n";

    std::string scripts =
        "<script type=\"text/javascript\">\n<!--\nvar shopSign = {shopId: 1, "
        "tip: \"<b>签到</b>\"};\n//-->\n</script>\n<script>\nwindow.recommend = [";
    for (int n = 0; scripts.size() < bytes * 35 / 100; ++n) {
        const std::string sku = std::to_string(200000 + n);
        scripts += "{\"sku\":" + sku + ",\"name\":\"推荐商品 " + std::to_string(n) +
                   "\",\"price\":\"" + std::to_string(5 + n % 50) +
                   ".90\",\"html\":\"<a href=\\\"//item.jd.com/" + sku +
                   ".html\\\">\\u8d2d\\u4e70<\\/a>\"},\n";
    }
    // The "{}" closes the array after the trailing comma of the last item.
    scripts +=
        "{}];\nfor (var i = 0; i < window.recommend.length; i++) { if (i<3) "
        "document.title += ''; }\n</script>\n";
    return css + goods + scripts;
}

}  // namespace

std::string ShopSignInService::page_path(const std::string& shop_id) {
    return "/shopSign-" + shop_id + ".html";
}

std::string ShopSignInService::page_html(const std::optional<std::string>& box_html,
                                         std::size_t padding, bool visitor) {
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>店铺签到</title>\n"
        "<link rel=\"stylesheet\" href=\"//static.jd.com/sign.css\">\n"
        "<script>var pageConfig = {shopId: 1, signed: true};</script>\n"
        "</head><body>\n<div class=\"header\"><h1>店铺签到有礼</h1></div>\n"
        "<div class=\"sign-wrap\">\n";
    // The handler passes a box only for a logged-in account, so a shop added with nullopt shows
    // the closed notice, while visitors always get the login tip.
    if (box_html) {
        page += "<div class=\"big\">" + *box_html + "</div>\n";
    } else if (visitor) {
        page += kVisitorBody;
    } else {
        page += "<div class=\"sign-closed\"><p>本店暂无签到活动</p></div>";
    }
    page += "<p class=\"rule\">每天签到一次，连续签到有惊喜</p>\n</div>\n";
    page += filler(padding);
    return page + "\n</body></html>\n";
}

std::string ShopSignInService::beans_box(int beans) {
    return "\n  <p class=\"title\">签到成功</p>\n  <p class=\"prize\">恭喜您获得 <span "
           "class=\"num\">" +
           std::to_string(beans) + "</span> 京豆</p>\n";
}
std::string ShopSignInService::already_signed_box() {
    return "<p>您今天已经签到过了，明天再来吧</p>";
}
std::string ShopSignInService::no_prize_box() { return "  \n\t  <br>  \r\n "; }
std::string ShopSignInService::entities_box() {
    return "<p>获得&nbsp;<b>3</b>&nbsp;京豆 &amp; &#20248;&#x60E0;券&lt;1&gt;</p>";
}
std::string ShopSignInService::nested_box() {
    // No inner </div>: the box ends at the first one.
    return "<section class=\"a\"><h3><span>签到<em>成功</em></span></h3>"
           "<ul><li>京豆 <strong>5</strong></li><li>积分 10</li></ul></section>";
}
std::string ShopSignInService::script_box() {
    return "<script>var prize = 'x'; if (prize) { show(1 < 2); }</script>"
           "<style>.big p { color: red }</style><p>获得1京豆</p><!-- 注释 -->";
}

ShopSignInService::ShopSignInService(JdSim& sim) : sim_(sim), impl_(std::make_shared<Impl>()) {}

// Setting the flag and notifying under the lock stops a handler from checking the predicate and
// starting to wait between the two. The shared_ptr a handler has locked keeps Impl alive past this
// destructor.
ShopSignInService::~ShopSignInService() {
    std::lock_guard lock(impl_->mutex);
    impl_->closing = true;
    impl_->released.notify_all();
}

void ShopSignInService::add_shop(const std::string& shop_id, std::optional<std::string> box_html) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->shops[shop_id] = std::move(box_html);
    }
    // jdsim routes by exact path: one route per shop.
    std::weak_ptr<Impl> weak = impl_;
    sim_.route("GET", page_path(shop_id),
               [weak, shop_id](const httplib::Request& req, httplib::Response& res) {
                   auto impl = weak.lock();
                   // Once the service is gone and no handler still holds Impl, the route returns
                   // without content.
                   if (!impl) return;
                   const std::string account =
                       sim_text::cookie_value(req.get_header_value("Cookie"), "pin");
                   std::optional<std::string> box;
                   std::size_t padding = 0;
                   bool cut = false;
                   {
                       std::unique_lock lock(impl->mutex);
                       // waiting goes up before the wait and down after it, so waiting() counts
                       // exactly the requests blocked here.
                       if (impl->held.count(shop_id)) {
                           ++impl->waiting[shop_id];
                           impl->released.wait(
                               lock, [&] { return impl->closing || !impl->held.count(shop_id); });
                           --impl->waiting[shop_id];
                       }
                       // A visit is recorded only after any hold ends, so a held request is not
                       // yet in visits().
                       impl->visits.push_back({shop_id, account});
                       padding = impl->padding;
                       cut = impl->cut.count(shop_id) > 0;
                       if (!account.empty()) {
                           // operator[] finds the entry that add_shop stored before it registered
                           // this route.
                           box = impl->shops[shop_id];
                           // The first visit of the day signs in; later ones are told so.
                           if (box && !impl->signed_in.insert({account, shop_id}).second)
                               box = already_signed_box();
                       }
                   }
                   std::string page = page_html(box, padding, account.empty());
                   if (!cut) {
                       res.set_content(page, "text/html;charset=utf-8");
                       return;
                   }
                   // The declared length is the whole page, but only the bytes before the
                   // sign-wrap div are sent. The result box never arrives, even though the sign-in
                   // above is already recorded.
                   const std::size_t length = page.size();
                   const std::size_t sent = page.find("<div class=\"sign-wrap\">");
                   res.set_content_provider(
                       length, "text/html;charset=utf-8",
                       [page = std::move(page), sent](std::size_t offset, std::size_t,
                                                      httplib::DataSink& sink) {
                           // Writes the rest of the prefix from the given offset; at or past the
                           // end of the prefix, nothing is written.
                           if (offset < sent) sink.write(page.data() + offset, sent - offset);
                           return false;  // httplib closes the connection mid-body
                       });
               });
}

void ShopSignInService::add_shops(long long first, int count, int beans) {
    // For example, first 1000 and count 3 add shops "1000", "1001" and "1002", each with its own
    // route.
    for (int i = 0; i < count; ++i) add_shop(std::to_string(first + i), beans_box(beans));
}

void ShopSignInService::set_page_padding(std::size_t bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->padding = bytes;
}

void ShopSignInService::hold(const std::string& shop_id) {
    std::lock_guard lock(impl_->mutex);
    impl_->held.insert(shop_id);
}

void ShopSignInService::release(const std::string& shop_id) {
    std::lock_guard lock(impl_->mutex);
    impl_->held.erase(shop_id);
    impl_->released.notify_all();
}

int ShopSignInService::waiting(const std::string& shop_id) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->waiting.find(shop_id);
    // Uses find rather than operator[], so asking about an unknown shop adds no entry and returns
    // 0.
    return it == impl_->waiting.end() ? 0 : it->second;
}

void ShopSignInService::cut_short(const std::string& shop_id) {
    std::lock_guard lock(impl_->mutex);
    impl_->cut.insert(shop_id);
}

std::vector<SignInVisit> ShopSignInService::visits() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->visits;
}

}  // namespace jdsim
