// The sign-in run against jdsim's shop sign-in pages, driven without widgets.

#include <gtest/gtest.h>

#include <mutex>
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

// Waits for a condition another thread brings about, without a clock.
template <typename F>
void wait_for(F done) {
    while (!done()) std::this_thread::yield();
}

// What a ledger would see.
class Observer final : public app::RunObserver {
public:
    void run_started(app::Job job) override {
        std::lock_guard lock(mutex);
        log.push_back("start " + std::string(app::job_code(job)));
    }
    void row(const app::RowTally& tally) override {
        std::lock_guard lock(mutex);
        log.push_back("row " + std::to_string(tally.row) + " " + tally.item_id +
                      (tally.answered ? " answered" : "") + (tally.succeeded ? " ok" : "") + " " +
                      std::to_string(tally.beans));
    }
    void run_ended(app::Job, const app::RunEnd& end) override {
        std::lock_guard lock(mutex);
        log.push_back("end " + std::string(app::end_code(end.kind)));
    }
    std::mutex mutex;
    std::vector<std::string> log;
};

class SignInRunTest : public GiftFixture {
protected:
    SignInRunTest() {
        session.session_cookies.set("pin=alice; thor=T");
        session.logged_in = true;
        context.rows = [this](const SignInRow& row) {
            std::lock_guard lock(rows_mutex);
            rows.push_back(row);
        };
    }
    void import(const std::vector<std::string>& shops) {
        for (const std::string& shop : shops)
            list.append_row({std::to_string(list.row_count() + 1), shop, Text()});
    }
    std::string result(int row) const { return utf8(list.cell(row, kResultColumn)); }
    app::RunEnd run() {
        rows.clear();
        session.task_running = true;
        return run_shop_sign_in(context);
    }
    std::thread run_in_background(app::RunEnd& end) {
        rows.clear();
        session.task_running = true;
        return std::thread([this, &end] { end = run_shop_sign_in(context); });
    }
    std::vector<std::string> outcomes() {
        std::lock_guard lock(rows_mutex);
        std::vector<std::string> codes;
        for (const SignInRow& row : rows)
            codes.push_back(std::to_string(row.row) + ":" + row.item_id + ":" +
                            std::string(outcome_code(row.outcome)) + ":" +
                            std::to_string(row.beans));
        return codes;
    }

    ShopSignInService pages{sim};
    app::Session session;
    app::ListTable list{{{gbk("ID"), 40}, {gbk("店铺ID"), 100}, {gbk("签到结果"), 388}}};
    SignInContext context{settings, session, list};
    std::mutex rows_mutex;
    std::vector<SignInRow> rows;
};

TEST_F(SignInRunTest, ThreeShopsShowSigningInThenTheirBoxes) {
    pages.add_shop("101", ShopSignInService::beans_box(2));
    pages.add_shop("102", ShopSignInService::entities_box());
    pages.add_shop("103", ShopSignInService::nested_box());
    import({"101", "102", "103"});
    pages.hold("102");
    Observer observer;
    context.observer = &observer;

    app::RunEnd end;
    std::thread task = run_in_background(end);
    wait_for([&] { return pages.waiting("102") == 1; });
    EXPECT_EQ(result(0), "签到成功\r\n恭喜您获得2京豆");
    EXPECT_EQ(result(1), "正在签到");
    EXPECT_EQ(result(2), "");
    pages.release("102");
    task.join();

    EXPECT_EQ(result(1), "获得3京豆&优惠券<1>");
    EXPECT_EQ(result(2), "签到成功\r\n京豆5\r\n积分10");
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"1:101:signed_in:2", "2:102:signed_in:3",
                                                    "3:103:signed_in:5"}));
    EXPECT_EQ(utf8(rows[0].jd_text), "签到成功\r\n恭喜您获得2京豆");
    EXPECT_EQ(end.kind, app::EndKind::Finished);
    EXPECT_EQ(end.counts.tried, 3);
    EXPECT_EQ(end.counts.succeeded, 3);
    EXPECT_EQ(end.counts.beans, 10);
    EXPECT_EQ(utf8(end_message(end).text), "全部签到完成，请刷新京豆数据");
    EXPECT_EQ(utf8(end_message(end).title), "提示信息");
    EXPECT_EQ(observer.log, (std::vector<std::string>{"start signin", "row 1 101 answered ok 2",
                                                      "row 2 102 answered ok 3",
                                                      "row 3 103 answered ok 5", "end finished"}));

    // Each visit carried the session's cookies; a second run is told it signed in already.
    ASSERT_EQ(pages.visits().size(), 3u);
    EXPECT_EQ(pages.visits()[0].account, "alice");
    EXPECT_EQ(sim.last_request_to(ShopSignInService::page_path("103"))->cookie("thor"), "T");
    run();
    EXPECT_EQ(result(0), "您今天已经签到过了，明天再来吧");
    EXPECT_EQ(outcomes()[0], "1:101:signed_in:0");
}

TEST_F(SignInRunTest, PagesWithoutAWinningBoxAndNoReplyAtAll) {
    pages.add_shop("201", std::nullopt);
    pages.add_shop("202", ShopSignInService::no_prize_box());
    pages.add_shop("203", ShopSignInService::script_box());
    import({"201", "202", "203", "404"});
    app::RunEnd end = run();
    EXPECT_EQ(result(0), "未中奖");
    EXPECT_EQ(result(1), "未中奖");
    EXPECT_EQ(result(2), "获得1京豆");
    EXPECT_EQ(result(3), "未中奖");  // an error page of JD's is still an answer
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"1:201:no_result:0", "2:202:no_result:0",
                                                    "3:203:signed_in:1", "4:404:no_result:0"}));
    EXPECT_EQ(end.counts.answered, 4);
    EXPECT_EQ(end.counts.succeeded, 1);

    // No reply is no sign-in: the row says the network failed. Four in a row
    // are still below the outage rule's five.
    settings.set_endpoint(settings::Role::JD_MALL, "127.0.0.1:1");
    end = run();
    for (int r = 0; r < 4; ++r) EXPECT_EQ(result(r), "签到失败：网络无响应") << r;
    EXPECT_EQ(end.kind, app::EndKind::Finished);
    EXPECT_EQ(end.counts.no_reply, 4);
    EXPECT_EQ(end.counts.answered, 0);
}

// A page that broke off before its result box is no answer: JD may have
// signed the account in, and the part that came says nothing of the prize.
TEST_F(SignInRunTest, APageThatBrokeOffIsNoReplyNotNoPrize) {
    pages.add_shop("251", ShopSignInService::beans_box(2));
    pages.add_shop("252", ShopSignInService::beans_box(4));
    pages.cut_short("251");
    import({"251", "252"});
    Observer observer;
    context.observer = &observer;
    const app::RunEnd end = run();
    EXPECT_EQ(result(0), "签到失败：网络无响应");
    EXPECT_EQ(result(1), "签到成功\r\n恭喜您获得4京豆");
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"1:251:no_reply:0", "2:252:signed_in:4"}));
    EXPECT_EQ(end.counts.no_reply, 1);
    EXPECT_EQ(end.counts.answered, 1);
    EXPECT_EQ(end.counts.beans, 4);
    EXPECT_EQ(observer.log[1], "row 1 251 0");  // not answered, nothing counted
    ASSERT_EQ(pages.visits().size(), 2u);       // the page was really asked for

    // The one call for a single shop says the same.
    Text cookies = "pin=bob";
    const ShopReply reply =
        sign_in_shop(settings.endpoint(settings::Role::JD_MALL), cookies, "251");
    EXPECT_EQ(reply.outcome, SignInOutcome::NoReply);
    EXPECT_TRUE(reply.jd_text.empty());
}

// After five shops in a row without a reply the run ends as no reply: the
// rows after them are left as they were, and the end says how many failed.
TEST_F(SignInRunTest, TheOutageRuleEndsARunJDStoppedAnswering) {
    pages.add_shops(301, 8);
    for (const char* shop : {"302", "303", "304", "305", "306"}) pages.cut_short(shop);
    import({"301", "302", "303", "304", "305", "306", "307", "308"});
    const app::RunEnd end = run();
    EXPECT_EQ(end.kind, app::EndKind::NoReply);
    EXPECT_EQ(end.counts.tried, 6);
    EXPECT_EQ(end.counts.no_reply, 5);
    EXPECT_EQ(end.counts.succeeded, 1);
    EXPECT_EQ(result(5), "签到失败：网络无响应");
    EXPECT_EQ(result(6), "");
    EXPECT_EQ(pages.visits().size(), 6u);
    EXPECT_EQ(utf8(end_message(end).text), "网络连接失败，请检查网络后重试\r\n无响应店铺：5个");

    // An answer between the failures starts the count again.
    list.clear();
    pages.add_shops(311, 7);
    for (const char* shop : {"311", "312", "313", "314", "316", "317"}) pages.cut_short(shop);
    import({"311", "312", "313", "314", "315", "316", "317"});
    EXPECT_EQ(run().kind, app::EndKind::Finished);
}

// A stop finishes the shop in hand: its page, on its way, gives the row its
// result. A page that keeps the run waiting past a short grace is given up.
TEST_F(SignInRunTest, StopFinishesTheShopInHandAndLeavesLaterRows) {
    for (const long long first : {401, 411}) {
        const bool page_comes = first == 401;
        SCOPED_TRACE(page_comes ? "the page comes" : "the page keeps the run waiting");
        list.clear();
        pages.add_shops(first, 3);
        const std::string held = std::to_string(first + 1);
        import({std::to_string(first), held, std::to_string(first + 2)});
        list.set_cell(2, kResultColumn, gbk("上次的结果"));
        pages.hold(held);
        app::RunEnd end;
        std::thread task = run_in_background(end);
        wait_for([&] { return pages.waiting(held) == 1; });
        session.task_running = false;  // the button's stop request
        if (page_comes) pages.release(held);
        task.join();
        pages.release(held);
        EXPECT_EQ(result(0), "签到成功\r\n恭喜您获得2京豆");
        EXPECT_EQ(result(1), page_comes ? "签到成功\r\n恭喜您获得2京豆" : "签到已停止");
        EXPECT_EQ(result(2), "上次的结果");
        EXPECT_EQ(end.kind, app::EndKind::Stopped);
        EXPECT_EQ(outcomes().back(), "2:" + held + (page_comes ? ":signed_in:2" : ":stopped:0"));
        // Also after a stop the message is the completion message.
        EXPECT_EQ(utf8(end_message(end).text), "全部签到完成，请刷新京豆数据");
    }
}

TEST_F(SignInRunTest, RowsAddedOrClearedDuringARun) {
    pages.add_shops(501, 3);
    import({"501", "502"});
    pages.hold("501");
    app::RunEnd end;
    std::thread task = run_in_background(end);
    wait_for([&] { return pages.waiting("501") == 1; });
    import({"503"});
    pages.release("501");
    task.join();
    EXPECT_EQ(result(2), "");
    EXPECT_EQ(pages.visits().size(), 2u);
    EXPECT_EQ(end.kind, app::EndKind::Finished);

    // Cleared while a shop is in hand: the run's writes go nowhere.
    pages.hold("502");
    task = run_in_background(end);
    wait_for([&] { return pages.waiting("502") == 1; });
    list.clear();
    pages.release("502");
    task.join();
    EXPECT_EQ(list.row_count(), 0);
}

TEST_F(SignInRunTest, AnEmptyListAsksForAnImport) {
    const app::RunEnd end = run();
    EXPECT_EQ(end.kind, app::EndKind::NothingToDo);
    EXPECT_EQ(utf8(end_message(end).text), "请先导入签到店铺数据");
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(SignInRunTest, OneShopWithTheCallersOwnCookieText) {
    pages.add_shop("601", ShopSignInService::beans_box(3));
    Text cookies = "pin=bob; thor=B";
    const Text mall = settings.endpoint(settings::Role::JD_MALL);
    const ShopReply first = sign_in_shop(mall, cookies, "601");
    EXPECT_EQ(first.outcome, SignInOutcome::SignedIn);
    EXPECT_EQ(utf8(first.jd_text), "签到成功\r\n恭喜您获得3京豆");
    EXPECT_EQ(first.beans, 3);
    EXPECT_EQ(utf8(sign_in_shop(mall, cookies, "601").jd_text), "您今天已经签到过了，明天再来吧");
    EXPECT_EQ(sign_in_shop(mall, cookies, "602").outcome, SignInOutcome::NoResult);  // error page
    ASSERT_FALSE(pages.visits().empty());
    EXPECT_EQ(pages.visits()[0].account, "bob");
    EXPECT_EQ(cookies, "pin=bob; thor=B");
}

TEST(SignInTexts, TheSignInPageAddress) {
    EXPECT_EQ(sign_in_page_url("mall.jd.com", "1000001"),
              "https://mall.jd.com/shopSign-1000001.html");
}

// Result box texts as shops show them (spaces already removed), and the beans
// they are read as.
TEST(SignInTexts, BeansReadFromResultBoxes) {
    const struct {
        const char* text;
        long long beans;
    } cases[] = {
        {"签到成功\r\n恭喜您获得2京豆", 2},
        {"恭喜您获得10京豆", 10},
        {"获得3京豆&优惠券<1>", 3},
        {"签到成功\r\n京豆5\r\n积分10", 5},
        {"签到成功，获得5个京豆", 5},
        {"恭喜获得1京豆，连续签到7天再得20京豆", 1},
        {"您今天已经签到过了，明天再来吧", 0},
        {"签到成功\r\n获得优惠券1张", 0},
        {"签到成功\r\n京豆已发放", 0},
        {"活动已结束", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(beans_in_text(gbk(c.text)), c.beans) << c.text;

    // A GBK character whose second byte and the next character's first look
    // like "京豆" is not read as it.
    const Text tricky = "7\xB0\xBE\xA9\xB6\xB9";  // 7 + one character + half of another
    EXPECT_EQ(beans_in_text(tricky + "x"), 0);
}

TEST(SignInTexts, RowTextsAndCodesOfEveryOutcome) {
    const struct {
        SignInOutcome outcome;
        const char* code;
        const char* text;
    } cases[] = {
        {SignInOutcome::SignedIn, "signed_in", "签到成功"},
        {SignInOutcome::NoResult, "no_result", "未中奖"},
        {SignInOutcome::NoReply, "no_reply", "签到失败：网络无响应"},
        {SignInOutcome::Stopped, "stopped", "签到已停止"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_code(c.outcome), c.code);
        EXPECT_EQ(utf8(row_text(c.outcome, gbk("签到成功"))), c.text) << c.code;
    }
}

}  // namespace
}  // namespace beanpod::signin
