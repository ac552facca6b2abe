// The sign-in run against jdsim's shop sign-in pages, driven without widgets.

#include <gtest/gtest.h>

#include <thread>

#include "../gifts/gift_test_env.h"
#include "app/list_table.h"
#include "shop_signin_service.h"
#include "signin/shop_sign_in.h"

namespace beanpod::signin {
namespace {

using gifts::testing::gbk;
using gifts::testing::GiftFixture;
using gifts::testing::utf8;
using jdsim::ShopSignInService;

class Caption final : public SignInControls {
public:
    void set_button_caption(const Text& text) override {
        std::lock_guard lock(mutex_);
        caption_ = text;
    }
    Text caption() const {
        std::lock_guard lock(mutex_);
        return caption_;
    }

private:
    mutable std::mutex mutex_;
    Text caption_ = gbk("停止领取");
};

// Waits for a condition another thread brings about, without a clock.
template <typename F>
void wait_for(F done) {
    while (!done()) std::this_thread::yield();
}

class SignInRunTest : public GiftFixture {
protected:
    SignInRunTest() {
        session.session_cookies.set("pin=alice; thor=T");
        session.logged_in = true;
    }
    void import(const std::vector<std::string>& shops) {
        for (const std::string& shop : shops)
            list.append_row({std::to_string(list.row_count() + 1), shop, Text()});
    }
    std::string result(int row) const { return utf8(list.cell(row, kResultColumn)); }
    void run() {
        session.task_running = true;
        run_shop_sign_in(context);
    }
    std::thread run_in_background() {
        session.task_running = true;
        return std::thread([this] { run_shop_sign_in(context); });
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& m : notifier.messages())
            texts.push_back(utf8(m.text) + "|" + utf8(m.title));
        return texts;
    }

    ShopSignInService pages{sim};
    app::Session session;
    app::ListTable list{{{gbk("ID"), 40}, {gbk("店铺ID"), 100}, {gbk("签到结果"), 388}}};
    Caption controls;
    SignInContext context{settings, session, list, controls, notifier};
};

TEST_F(SignInRunTest, ThreeShopsShowSigningInThenTheirBoxes) {
    pages.add_shop("101", ShopSignInService::beans_box(2));
    pages.add_shop("102", ShopSignInService::entities_box());
    pages.add_shop("103", ShopSignInService::nested_box());
    import({"101", "102", "103"});
    pages.hold("102");

    std::thread task = run_in_background();
    wait_for([&] { return pages.waiting("102") == 1; });
    EXPECT_EQ(result(0), "签到成功\r\n恭喜您获得2京豆");
    EXPECT_EQ(result(1), "正在签到");
    EXPECT_EQ(result(2), "");
    EXPECT_TRUE(notifier.messages().empty());
    pages.release("102");
    task.join();

    EXPECT_EQ(result(1), "获得3京豆&优惠券<1>");
    EXPECT_EQ(result(2), "签到成功\r\n京豆5\r\n积分10");
    EXPECT_EQ(messages(), std::vector<std::string>{"全部签到完成，请刷新京豆数据|提示信息"});
    EXPECT_FALSE(session.task_running);
    EXPECT_EQ(utf8(controls.caption()), "开始领取");

    // Each visit carried the session's cookies; a second run is told it signed in already.
    ASSERT_EQ(pages.visits().size(), 3u);
    EXPECT_EQ(pages.visits()[0].account, "alice");
    EXPECT_EQ(sim.last_request_to(ShopSignInService::page_path("103"))->cookie("thor"), "T");
    run();
    EXPECT_EQ(result(0), "您今天已经签到过了，明天再来吧");
}

TEST_F(SignInRunTest, PagesWithoutAWinningBoxAndNoReplyAtAll) {
    pages.add_shop("201", std::nullopt);
    pages.add_shop("202", ShopSignInService::no_prize_box());
    pages.add_shop("203", ShopSignInService::script_box());
    import({"201", "202", "203", "404"});
    run();
    EXPECT_EQ(result(0), "未中奖");
    EXPECT_EQ(result(1), "未中奖");
    EXPECT_EQ(result(2), "获得1京豆");
    EXPECT_EQ(result(3), "未中奖");  // an error page of JD's is still an answer

    // No reply is no sign-in: the row says the network failed.
    settings.set_endpoint(app::Role::JD_MALL, "127.0.0.1:1");
    run();
    for (int r = 0; r < 4; ++r) EXPECT_EQ(result(r), "签到失败：网络无响应") << r;
}

TEST_F(SignInRunTest, AVisitorWithoutLoginGetsNoPrize) {
    pages.add_shop("301", ShopSignInService::beans_box(5));
    import({"301"});
    session.session_cookies.set("");
    run();
    EXPECT_EQ(result(0), "未中奖");
    ASSERT_EQ(pages.visits().size(), 1u);
    EXPECT_EQ(pages.visits()[0].account, "");
}

// A stop finishes the shop in hand: its page, on its way, gives the row its
// result. A page that keeps the run waiting past a short grace is given up.
TEST_F(SignInRunTest, StopFinishesTheShopInHandAndLeavesLaterRows) {
    for (const long long first : {401, 411}) {
        const bool page_comes = first == 401;
        SCOPED_TRACE(page_comes ? "the page comes" : "the page keeps the run waiting");
        notifier.clear();
        list.clear();
        pages.add_shops(first, 3);
        const std::string held = std::to_string(first + 1);
        import({std::to_string(first), held, std::to_string(first + 2)});
        list.set_cell(2, kResultColumn, gbk("上次的结果"));
        pages.hold(held);
        std::thread task = run_in_background();
        wait_for([&] { return pages.waiting(held) == 1; });
        session.task_running = false;  // the button's stop request
        if (page_comes) pages.release(held);
        task.join();
        pages.release(held);
        EXPECT_EQ(result(0), "签到成功\r\n恭喜您获得2京豆");
        EXPECT_EQ(result(1), page_comes ? "签到成功\r\n恭喜您获得2京豆" : "签到已停止");
        EXPECT_EQ(result(2), "上次的结果");
        EXPECT_EQ(messages(), std::vector<std::string>{"全部签到完成，请刷新京豆数据|提示信息"});
    }
}

TEST_F(SignInRunTest, RowsAddedOrClearedDuringARun) {
    pages.add_shops(501, 3);
    import({"501", "502"});
    pages.hold("501");
    std::thread task = run_in_background();
    wait_for([&] { return pages.waiting("501") == 1; });
    import({"503"});
    pages.release("501");
    task.join();
    EXPECT_EQ(result(2), "");
    EXPECT_EQ(pages.visits().size(), 2u);

    // Cleared while a shop is in hand: the run's writes go nowhere.
    pages.hold("502");
    task = run_in_background();
    wait_for([&] { return pages.waiting("502") == 1; });
    list.clear();
    pages.release("502");
    task.join();
    EXPECT_EQ(list.row_count(), 0);
}

TEST_F(SignInRunTest, AnEmptyListAsksForAnImport) {
    run();
    EXPECT_EQ(messages(), std::vector<std::string>{"请先导入签到店铺数据|提示信息"});
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_EQ(utf8(controls.caption()), "开始领取");
}

TEST_F(SignInRunTest, OneShopWithTheCallersOwnCookieText) {
    pages.add_shop("601", ShopSignInService::beans_box(3));
    Text cookies = "pin=bob; thor=B";
    const Text mall = settings.endpoint(app::Role::JD_MALL);
    EXPECT_EQ(utf8(sign_in_shop(mall, cookies, "601")), "签到成功\r\n恭喜您获得3京豆");
    EXPECT_EQ(utf8(sign_in_shop(mall, cookies, "601")), "您今天已经签到过了，明天再来吧");
    EXPECT_EQ(utf8(sign_in_shop(mall, cookies, "602")), "未中奖");  // JD's error page
    ASSERT_FALSE(pages.visits().empty());
    EXPECT_EQ(pages.visits()[0].account, "bob");
    EXPECT_EQ(cookies, "pin=bob; thor=B");
}

TEST_F(SignInRunTest, TheSignInPageAddress) {
    EXPECT_EQ(sign_in_page_url("mall.jd.com", "1000001"),
              "https://mall.jd.com/shopSign-1000001.html");
}

}  // namespace
}  // namespace beanpod::signin
