#pragma once
// jdsim's shop sign-in pages: GET /shopSign-<shop>.html on the JD_MALL host.
//
// A visit by a logged-in account (a "pin" cookie) is the sign-in: the page
// shows the shop's result box, <div class="big">...</div>, and every later
// visit by the same account shows the "already signed in" box. A visitor
// without a login gets a page that asks to log in and has no result box.
// Pages are UTF-8 HTML, padded to a chosen size with content around the box.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jdsim.h"

namespace jdsim {

struct SignInVisit {
    std::string shop_id;
    std::string account;  // empty for a visitor
};

class ShopSignInService final {
public:
    explicit ShopSignInService(JdSim& sim);
    ~ShopSignInService();  // lets held requests go
    ShopSignInService(const ShopSignInService&) = delete;
    ShopSignInService& operator=(const ShopSignInService&) = delete;

    static std::string page_path(const std::string& shop_id);

    // The shop's page holds this result box content (UTF-8 HTML); nullopt: a
    // page without a result box.
    void add_shop(const std::string& shop_id, std::optional<std::string> box_html);
    // Shops first .. first+count-1, each with the beans box of `beans`.
    void add_shops(long long first, int count, int beans = 2);
    // Bytes of filler content after the box, so pages weigh what JD's do.
    void set_page_padding(std::size_t bytes);

    // Requests for the shop's page wait until it is released (tests watch a
    // run while a request is in flight without pausing on a clock).
    void hold(const std::string& shop_id);
    void release(const std::string& shop_id);
    // Requests currently waiting at a held shop.
    int waiting(const std::string& shop_id) const;

    // The shop's page breaks off before its result box: the head promises
    // the whole page, part of it comes, then the connection closes. The
    // visit still signs the account in, as JD's would.
    void cut_short(const std::string& shop_id);

    std::vector<SignInVisit> visits() const;

    // Result boxes as shop pages show them.
    static std::string beans_box(int beans);  // two paragraphs: 签到成功 / 获得N京豆
    static std::string already_signed_box();  // 您今天已经签到过了
    static std::string no_prize_box();        // only white space
    static std::string entities_box();        // &nbsp; &amp; numeric references
    static std::string nested_box();          // nested blocks and inline tags
    static std::string script_box();          // a script and a style inside
    // The whole page for a box (nullopt: none; a visitor's page asks to log
    // in) and a padding size.
    static std::string page_html(const std::optional<std::string>& box_html, std::size_t padding,
                                 bool visitor = false);

private:
    struct Impl;
    JdSim& sim_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace jdsim
