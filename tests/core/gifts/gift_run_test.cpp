// The gift collection run in list and exhaustive modes, driven through
// GiftRunValues, against jdsim over real sockets.

#include "gifts/gift_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <thread>

#include <sqlite3.h>

#include "app/task_runner.h"
#include "gift_test_env.h"
#include "gifts/gift_run_values.h"
#include "gifts/gift_texts.h"
#include "gifts/shop_import.h"
#include "raw_server.h"
#include "wait_until.h"
#include "web/web_request.h"

namespace beanpod::gifts {
namespace {

using namespace std::chrono_literals;
using testing::gbk;
using testing::GiftFixture;

const jdsim::ShopPackage kBeans{{{"4", "0", "5"}}, "act-1", "tok-1"};
const jdsim::ShopPackage kCouponOnly{{{"1", "100", "5"}}, "act-2", "tok-2"};

class GiftRunTest : public GiftFixture {
protected:
    GiftRunTest() {
        session.session_cookies.set("pin=alice; thor=T");
        session.logged_in = true;
        session.store_open = store.open_store("alice");
    }

    // Fills the gift list as an import of links to these shops does.
    void import_shops(const std::vector<std::string>& ids) {
        std::string text = "<p>shops</p>";
        for (const std::string& id : ids) {
            text += "<a href=\"https://" + settings.endpoint(app::Role::JD_MALL) + "/index-" + id +
                    ".html\">go</a>\n";
        }
        ASSERT_EQ(import_gift_text(list, state, settings.endpoint(app::Role::JD_MALL),
                                   ImportSource::Clipboard, text, notifier),
                  static_cast<int>(ids.size()));
        notifier.clear();
    }

    // A synchronous run on this thread, as the task thread would make it.
    void run() {
        session.task_running = true;
        run_gift_collection(context);
    }

    // Calls `between` after every shop (through the pause, made instant).
    void between_shops(std::function<void(int)> between) {
        controls.update([](GiftRunSettings& v) {
            v.interval_enabled = true;
            v.interval_start_text = "1";
            v.interval_end_text = "1";
        });
        pause_hook = std::move(between);
    }

    Text cell(int row, int column) const { return list.table().cell(row, column); }
    std::vector<Text> column(int c) const {
        std::vector<Text> out;
        for (int r = 0; r < list.table().row_count(); ++r) out.push_back(list.table().cell(r, c));
        return out;
    }

    app::Session session;
    app::ShopStore store{(scratch.path() / "softinfo").string()};
    app::ListTable table{GiftList::columns()};
    GiftList list{table};
    GiftRunValues controls;
    GiftRunState state;
    int pauses = 0;
    std::function<void(int)> pause_hook;
    GiftRunContext context{
        settings, session, store, list, controls, state, notifier, [this](long long) {
            ++pauses;
            if (pause_hook) pause_hook(pauses);
        }};
};

TEST_F(GiftRunTest, ListRunSkipsRecordedShopsAndRecordsEveryOtherOutcome) {
    shops.add_shop("101", kBeans);
    shops.add_shop("102", kBeans);
    shops.add_shop_without_package("103");
    shops.mark_drawn("alice", "104");
    shops.add_shop("104", kBeans);
    store.append_record(1, "101", "2018-05-14 16:17:12");
    import_shops({"101", "102", "103", "104"});

    run();

    EXPECT_EQ(column(GiftList::PrizeColumn),
              (std::vector<Text>{gbk("该账号领过此店铺"), gbk("京豆【5】"), gbk("店铺未开通礼包"),
                                 gbk("已领取过该礼包")}));
    EXPECT_EQ(column(GiftList::StateColumn),
              (std::vector<Text>{gbk("重复跳过"), gbk("领取成功"), gbk("无礼包"), gbk("无礼包")}));
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("102", "103", "104"));
    EXPECT_EQ(store.record_count(), 4);
    EXPECT_TRUE(store.has_shop("103"));
    // Only the package found is reported, with a sign the service accepts.
    ASSERT_EQ(maker.uploads().size(), 1u);
    EXPECT_EQ(maker.uploads()[0].shopid, "102");
    EXPECT_EQ(maker.uploads()[0].prize, "京豆【5】");
    EXPECT_TRUE(maker.uploads()[0].sign_ok);

    ASSERT_EQ(notifier.messages().size(), 1u);
    EXPECT_EQ(notifier.messages()[0].text, gbk("领取完毕，请刷新京豆数据"));
    EXPECT_EQ(notifier.messages()[0].title, gbk("提示信息"));
    EXPECT_FALSE(session.task_running);
    EXPECT_EQ(controls.button_caption(), gbk("开始领取"));
    EXPECT_EQ(state.resume_row, 1);
    EXPECT_EQ(state.last_mode, 1);

    // A second run skips every shop the first one went through.
    run();
    EXPECT_EQ(column(GiftList::StateColumn), std::vector<Text>(4, gbk("重复跳过")));
    EXPECT_EQ(store.record_count(), 4);
}

TEST_F(GiftRunTest, StoppedRunResumesAtTheFirstUnprocessedRow) {
    std::vector<std::string> ids;
    for (int i = 1; i <= 10; ++i) ids.push_back(std::to_string(200 + i));
    import_shops(ids);
    between_shops([this](int shop) {
        if (shop == 5) session.task_running = false;  // the stop pressed while row 5 is in hand
    });

    run();
    EXPECT_EQ(shops.queried_shops().size(), 5u);
    EXPECT_EQ(state.resume_row, 6);
    EXPECT_EQ(notifier.messages().size(), 1u);  // the end message comes after a stop too
    EXPECT_EQ(cell(5, GiftList::StateColumn), gbk("等待获取"));

    // A chosen start row of 0 leaves the resume row in charge.
    controls.update([](GiftRunSettings& v) {
        v.start_row_chosen = true;
        v.start_row_text = "0";
    });
    pause_hook = nullptr;
    run();
    const std::vector<std::string> queried = shops.queried_shops();
    EXPECT_THAT(std::vector<std::string>(queried.begin() + 5, queried.end()),
                ::testing::ElementsAre("206", "207", "208", "209", "210"));
    EXPECT_EQ(state.resume_row, 1);
}

// A stop finishes the shop in hand: a draw whose reply is on its way is
// taken and recorded, and the next run starts after that shop. A reply that
// keeps the run waiting past a short grace is given up: the shop is not
// recorded, and the next run starts with it.
TEST_F(GiftRunTest, StopFinishesTheShopInHand) {
    struct Case {
        std::string first;  // recorded before; the next shop is in hand at the stop
        std::chrono::milliseconds draw_delay;
        const char* state;
        int resume_row;
    };
    for (const Case& c :
         {Case{"221", 300ms, "领取成功", 3}, Case{"231", 2500ms, "网络错误，未记录", 2}}) {
        SCOPED_TRACE(c.first);
        const long long first = std::stoll(c.first);
        const std::string in_hand = std::to_string(first + 1), next = std::to_string(first + 2),
                          last = std::to_string(first + 3);
        for (const std::string& id : {c.first, in_hand, next, last}) shops.add_shop(id, kBeans);
        store.append_record(1, c.first, "2018-05-14 16:17:12");
        import_shops({c.first, in_hand, next, last});
        sim.clear_requests();
        sim.script("GET", jdsim::ShopGiftService::kDrawPath,
                   {.body = "jQuery1({\"msg\":\"领取成功\"})", .delay = c.draw_delay, .times = 1});
        session.task_running = true;
        std::thread task([this] { run_gift_collection(context); });
        while (sim.requests_to(jdsim::ShopGiftService::kDrawPath).empty())
            std::this_thread::yield();
        session.task_running = false;  // the button's stop request, with the draw in hand
        task.join();

        EXPECT_EQ(
            column(GiftList::StateColumn),
            (std::vector<Text>{gbk("重复跳过"), gbk(c.state), gbk("等待获取"), gbk("等待获取")}));
        EXPECT_EQ(store.has_shop(in_hand), c.resume_row == 3);
        EXPECT_FALSE(store.has_shop(next));
        EXPECT_EQ(state.resume_row, c.resume_row);
        EXPECT_EQ(notifier.messages().size(), 1u);
    }
}

TEST_F(GiftRunTest, SilentMakerServiceDoesNotHoldAStop) {
    // The upload after a draw is the shop in hand too: a service that never
    // answers it gets the same short grace as JD's replies, not its time-outs.
    jdsim::RawServer silent(jdsim::RawServer::Behaviour::Silent);
    settings.set_endpoint(app::Role::MAKER_API, silent.host());
    for (const std::string id : {"241", "242", "243"}) shops.add_shop(id, kBeans);
    import_shops({"241", "242", "243"});
    session.task_running = true;
    auto task = std::async(std::launch::async, [this] { run_gift_collection(context); });
    while (silent.received().empty()) std::this_thread::yield();
    session.task_running = false;  // stop, with the upload of the first shop in hand
    ASSERT_EQ(task.wait_for(15s), std::future_status::ready)
        << "the stop waited for the service's time-outs";
    EXPECT_EQ(column(GiftList::StateColumn),
              (std::vector<Text>{gbk("领取成功"), gbk("等待获取"), gbk("等待获取")}));
    EXPECT_TRUE(store.has_shop("241"));
    EXPECT_EQ(state.resume_row, 2);
}

TEST_F(GiftRunTest, StopNoticedBeforeTheLastRowStartsTheNextRunFromTheTop) {
    import_shops({"1", "2", "3", "4"});
    between_shops([this](int shop) {
        if (shop == 3) session.task_running = false;
    });
    run();
    EXPECT_EQ(state.resume_row, 1);
}

TEST_F(GiftRunTest, ChosenStartRowOverridesTheResumeRow) {
    session.store_open = false;
    import_shops({"11", "12", "13", "14"});
    controls.update([](GiftRunSettings& v) {
        v.start_row_chosen = true;
        v.start_row_text = "3";
    });
    run();
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("13", "14"));
}

TEST_F(GiftRunTest, BeanOnlyRuleSkipsTheDrawButStillReports) {
    shops.add_shop("301", kCouponOnly);
    shops.add_shop("302", kBeans);
    shops.add_shop("303", kCouponOnly);
    shops.set_draw_outcome("alice", "302", jdsim::DrawOutcome::Failure);
    import_shops({"301", "302"});

    run();
    EXPECT_EQ(column(GiftList::PrizeColumn),
              (std::vector<Text>{gbk("东券【100-5】"), gbk("京豆【5】")}));
    EXPECT_EQ(column(GiftList::StateColumn),
              (std::vector<Text>{gbk("无京豆跳过"), gbk("领取失败")}));
    ASSERT_EQ(shops.draws().size(), 1u);
    EXPECT_EQ(shops.draws()[0].shop_id, "302");
    ASSERT_EQ(maker.uploads().size(), 2u);
    EXPECT_EQ(maker.uploads()[0].gift, "1");
    EXPECT_EQ(store.record_count(), 2);  // a failed draw is recorded all the same

    controls.update([](GiftRunSettings& v) { v.bean_only = false; });
    import_shops({"303"});
    run();
    EXPECT_EQ(cell(0, GiftList::StateColumn), gbk("领取成功"));
}

TEST_F(GiftRunTest, ListRunOpensTheStoreALoginLeftForLater) {
    store.append_record(1, "101", "2018-05-14 16:17:12");
    store.close_store();
    session.store_open = false;
    session.set_account_name("alice");
    session.store_deferred = true;
    shops.add_shop("102", kBeans);
    import_shops({"101", "102"});

    run();
    EXPECT_TRUE(session.store_open);
    EXPECT_FALSE(session.store_deferred);
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("102"));
    EXPECT_EQ(store.record_count(), 2);
}

TEST_F(GiftRunTest, StoreThatCouldNotBeOpenedNeitherSkipsNorRecords) {
    store.append_record(1, "401", "2018-05-14 16:17:12");
    // The records' folder is a file: the account's store cannot be made.
    std::ofstream(scratch.path() / "blocked") << "x";
    app::ShopStore blocked((scratch.path() / "blocked").string());
    session.store_open = blocked.open_store("alice");
    ASSERT_FALSE(session.store_open);
    GiftRunContext blocked_context{settings, session, blocked, list, controls, state, notifier, {}};
    import_shops({"401", "402"});

    session.task_running = true;
    run_gift_collection(blocked_context);
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("401", "402"));
    EXPECT_EQ(column(GiftList::StateColumn), (std::vector<Text>{gbk("无礼包"), gbk("无礼包")}));
    EXPECT_EQ(blocked.record_count(), 0);
    EXPECT_EQ(notifier.messages().back().text, gbk("领取完毕，请刷新京豆数据"));

    // With the flag clear, an open store is neither consulted nor written either.
    session.store_open = false;
    run();
    EXPECT_EQ(shops.queried_shops().size(), 4u);
    EXPECT_EQ(store.record_count(), 1);
}

TEST_F(GiftRunTest, ShopListedTwiceInARowIsDoneOnce) {
    // The first row's record may still be on its way to the store when the
    // second row is tested against it.
    shops.add_shop("601", kBeans);
    for (int i = 1; i <= 2; ++i)
        table.append_row({std::to_string(i), "601", "", Text(texts::kAwaitingQuery), ""});

    run();
    EXPECT_EQ(column(GiftList::StateColumn), (std::vector<Text>{gbk("领取成功"), gbk("重复跳过")}));
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("601"));
    EXPECT_EQ(store.records().size(), 1u);
}

TEST_F(GiftRunTest, RecordsClearedDuringTheRunAreNotTakenAsDone) {
    // The store was asked about the rows ahead before the clear.
    store.append_record(1, "632", "2018-05-14 16:17:12");
    store.append_record(2, "633", "2018-05-14 16:17:12");
    import_shops({"631", "632", "633", "631"});
    between_shops([this](int shop) {
        if (shop == 1) store.clear_records();
    });
    run();
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("631", "632", "633", "631"));
    EXPECT_EQ(store.record_count(), 3);
}

TEST_F(GiftRunTest, EachShopIsInTheStoreBeforeThePauseAfterIt) {
    // A program killed during a pause loses no record.
    std::vector<std::size_t> stored;
    between_shops([&](int) { stored.push_back(store.records().size()); });
    import_shops({"621", "622", "623"});

    run();
    EXPECT_EQ(stored, (std::vector<std::size_t>{1, 2, 3}));
}

TEST_F(GiftRunTest, ShopIsRecordedWhileTheNextShopIsStillUnanswered) {
    // No pause between shops, and the second shop's query is held at jdsim
    // until the first shop's record is seen: that record must not wait for it.
    jdsim::ScriptedReply quick = testing::reply_with("not jsonp");
    sim.script("GET", jdsim::ShopGiftService::kQueryPath, quick);
    auto second_query = std::make_shared<jdsim::ReplyGate>(1);
    sim.hold(jdsim::ShopGiftService::kQueryPath, second_query);
    import_shops({"641", "642"});

    session.task_running = true;
    std::thread runner([this] { run_gift_collection(context); });
    ASSERT_TRUE(second_query->wait_for_waiting());
    const bool recorded = beanpod::testing::wait_until([&] { return store.record_count() > 0; });
    const int written = store.record_count();
    const Text second_row_state = cell(1, GiftList::StateColumn);
    second_query->open();
    runner.join();
    EXPECT_TRUE(recorded);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(second_row_state, Text(texts::kDrawing));
    EXPECT_EQ(store.record_count(), 2);
}

TEST_F(GiftRunTest, StoreThatRefusesAppendsIsToldOnceAndRecordsNothing) {
    // Another program makes the account's file refuse every insert.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store.path_for("alice").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TRIGGER refuse BEFORE INSERT ON jdshop "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    import_shops({"611", "612", "613"});

    run();
    EXPECT_EQ(shops.queried_shops().size(), 3u);
    EXPECT_EQ(store.record_count(), 0);
    ASSERT_EQ(notifier.messages().size(), 2u);
    EXPECT_EQ(notifier.messages()[0].text, Text(texts::kStoreWriteFailed));
    EXPECT_EQ(notifier.messages()[1].text, gbk("领取完毕，请刷新京豆数据"));
}

TEST_F(GiftRunTest, BadReplyForOneShopDoesNotStopTheRun) {
    shops.add_shop("502", kBeans);
    jdsim::ScriptedReply garbage =
        testing::reply_with(std::string("\x89PNG\r\n\x1a\n\0binary", 15));
    garbage.times = 1;  // the first shop's query only
    sim.script("GET", jdsim::ShopGiftService::kQueryPath, garbage);
    import_shops({"501", "502"});

    run();
    EXPECT_EQ(column(GiftList::PrizeColumn),
              (std::vector<Text>{gbk("店铺查询错误"), gbk("京豆【5】")}));
    EXPECT_EQ(column(GiftList::StateColumn), (std::vector<Text>{gbk("无礼包"), gbk("领取成功")}));
    EXPECT_EQ(store.record_count(), 2);
}

TEST_F(GiftRunTest, ShopsWithoutAReplyAreNotRecordedAndTheNextRunTriesThem) {
    // The gift host is a jdsim of its own that dies after the second shop;
    // both jdsims' certificates are trusted.
    auto dying = std::make_unique<jdsim::JdSim>();
    auto dying_shops = std::make_unique<jdsim::ShopGiftService>(*dying);
    const std::string both_cas = (scratch.path() / "both-ca.pem").string();
    {
        std::ofstream out(both_cas);
        out << std::ifstream(sim.ca_file()).rdbuf() << std::ifstream(dying->ca_file()).rdbuf();
    }
    settings.set_ca_file(both_cas);
    web::set_transport_config({.extra_ca_file = both_cas});
    for (const char* id : {"601", "602", "603", "604"}) {
        dying_shops->add_shop(id, kBeans);
        shops.add_shop(id, kBeans);
    }
    settings.set_endpoint(app::Role::JD_SHOP_GIFT, dying->https_host());
    import_shops({"601", "602", "603", "604"});
    between_shops([&](int shop) {
        if (shop == 2) {
            dying_shops.reset();
            dying.reset();
        }
    });

    run();
    EXPECT_EQ(column(GiftList::PrizeColumn),
              (std::vector<Text>{gbk("京豆【5】"), gbk("京豆【5】"), gbk("网络错误，未记录"),
                                 gbk("网络错误，未记录")}));
    EXPECT_EQ(column(GiftList::StateColumn), (std::vector<Text>{gbk("领取成功"), gbk("领取成功"),
                                                                gbk("等待领取"), gbk("等待领取")}));
    std::vector<long long> recorded;
    for (const app::ShopRecord& record : store.records()) recorded.push_back(record.shopid);
    EXPECT_THAT(recorded, ::testing::ElementsAre(601, 602)) << "no reply is never a verdict";
    EXPECT_EQ(maker.uploads().size(), 2u);

    // The host is back: the next run skips what was done and tries the rest.
    settings.set_endpoint(app::Role::JD_SHOP_GIFT, sim.https_host());
    pause_hook = nullptr;
    run();
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("603", "604"));
    EXPECT_EQ(column(GiftList::StateColumn), (std::vector<Text>{gbk("重复跳过"), gbk("重复跳过"),
                                                                gbk("领取成功"), gbk("领取成功")}));
    EXPECT_EQ(store.record_count(), 4);
}

TEST_F(GiftRunTest, RepliesThatBreakOffAreNotTakenAsTheShopsAnswer) {
    // Shop 651's query reply and shop 652's draw reply break off halfway:
    // the connection failed, nothing was said about those shops. 653 answers whole.
    std::atomic<bool> cutting{true};
    auto answer = [&cutting](httplib::Response& res, const std::string& body, bool cut_this) {
        if (!cut_this || !cutting.load()) {
            res.set_content(body, "text/javascript");
            return;
        }
        res.set_content_provider(body.size(), "text/javascript",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // the connection drops
                                     return sink.write(body.data(), body.size() / 2);
                                 });
    };
    sim.route("GET", jdsim::ShopGiftService::kQueryPath,
              [&](const httplib::Request& req, httplib::Response& res) {
                  answer(res,
                         req.get_param_value("callback") +
                             R"(({"giftList":[{"activityId":"a","prizeType":"4","discount":"5"}],)"
                             R"("jshop_token":"t"});)",
                         req.get_param_value("venderId") == "651");
              });
    sim.route("GET", jdsim::ShopGiftService::kDrawPath,
              [&](const httplib::Request& req, httplib::Response& res) {
                  answer(res, req.get_param_value("callback") + R"(({"msg":"领取成功"});)",
                         req.get_param_value("vId") == "652");
              });
    import_shops({"651", "652", "653"});

    run();
    EXPECT_EQ(column(GiftList::PrizeColumn),
              (std::vector<Text>{gbk("网络错误，未记录"), gbk("京豆【5】"), gbk("京豆【5】")}));
    EXPECT_EQ(column(GiftList::StateColumn),
              (std::vector<Text>{gbk("等待领取"), gbk("网络错误，未记录"), gbk("领取成功")}));
    std::vector<long long> recorded;
    for (const app::ShopRecord& record : store.records()) recorded.push_back(record.shopid);
    EXPECT_THAT(recorded, ::testing::ElementsAre(653));

    // Whole replies now: the next run tries the two shops again.
    cutting = false;
    run();
    EXPECT_EQ(column(GiftList::StateColumn),
              (std::vector<Text>{gbk("领取成功"), gbk("领取成功"), gbk("重复跳过")}));
    EXPECT_EQ(store.record_count(), 3);
}

TEST_F(GiftRunTest, EmptyListEndsAtOnceWithItsMessage) {
    run();
    ASSERT_EQ(notifier.messages().size(), 1u);
    EXPECT_EQ(notifier.messages()[0].text, gbk("请先获取数据再进行领取操作"));
    EXPECT_EQ(notifier.messages()[0].title, gbk("提示信息"));
    EXPECT_FALSE(session.task_running);
    EXPECT_EQ(state.last_mode, 1);
}

TEST_F(GiftRunTest, ImportOrClearDuringTheRunLosesNoRecordAndInventsNone) {
    import_shops({"601", "602", "603", "604", "605"});
    between_shops([this](int shop) {
        if (shop == 1) import_shops({"701", "702"});  // the list replaced under the run
    });
    run();
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("601", "702"));
    EXPECT_EQ(store.record_count(), 2);
    EXPECT_TRUE(store.has_shop("601"));
    EXPECT_TRUE(store.has_shop("702"));
    EXPECT_FALSE(store.has_shop("0"));

    import_shops({"801", "802", "803"});
    between_shops([this](int) { clear_gift_list(list, state); });
    run();
    EXPECT_EQ(store.record_count(), 3);
    EXPECT_FALSE(store.has_shop("0"));
    EXPECT_EQ(notifier.messages().back().text, gbk("领取完毕，请刷新京豆数据"));
}

TEST_F(GiftRunTest, SwitchToTheScanDuringAListRunMakesTheScanFollow) {
    import_shops({"901", "902"});
    between_shops([this](int shop) {
        if (shop == 1) {
            controls.update([](GiftRunSettings& v) {
                v.mode = GiftMode::Exhaustive;
                v.exhaustive_start_text = "50";
                v.exhaustive_count_text = "2";
            });
        }
    });
    run();
    // The list pass ends with its own rows, only then the scan appends.
    EXPECT_EQ(column(GiftList::ShopColumn), (std::vector<Text>{"901", "902", "50", "51"}));
    EXPECT_EQ(controls.exhaustive_start_text(), "52");
    EXPECT_EQ(state.last_mode, 2);
    EXPECT_EQ(notifier.messages().size(), 2u);
    EXPECT_FALSE(session.task_running);
}

class ExhaustiveRunTest : public GiftRunTest {
protected:
    ExhaustiveRunTest() {
        controls.update([](GiftRunSettings& v) {
            v.mode = GiftMode::Exhaustive;
            v.exhaustive_start_text = "50";
            v.exhaustive_count_text = "3";
        });
    }
};

TEST_F(ExhaustiveRunTest, AppendsOneRowPerShopAndWritesTheNextStartBack) {
    shops.add_shop("51", kBeans);
    list.table().append_row({"1", "9", "", "", ""});
    list.table().append_row({"2", "9", "", "", ""});
    state.last_mode = 2;
    int scrolled_to = -1;
    table.set_listener([&](app::ListTable::Change change, int first, int, int) {
        if (change == app::ListTable::Change::ScrollTo) scrolled_to = first;
    });

    run();
    EXPECT_EQ(scrolled_to, 4);
    EXPECT_EQ(list.table().row_count(), 5);
    EXPECT_EQ(column(GiftList::IdColumn), (std::vector<Text>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(column(GiftList::ShopColumn), (std::vector<Text>{"9", "9", "50", "51", "52"}));
    EXPECT_EQ(cell(3, GiftList::PrizeColumn), gbk("京豆【5】"));
    EXPECT_EQ(cell(3, GiftList::StateColumn), gbk("领取成功"));
    EXPECT_EQ(cell(2, GiftList::PrizeColumn), gbk("店铺未开通礼包"));
    EXPECT_TRUE(
        std::regex_match(cell(4, GiftList::TimeColumn),
                         std::regex(R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})")))
        << cell(4, GiftList::TimeColumn);
    EXPECT_EQ(controls.exhaustive_start_text(), "53");
    EXPECT_EQ(store.record_count(), 0);  // the scan never touches the records
    EXPECT_EQ(maker.uploads().size(), 1u);
    EXPECT_EQ(state.last_mode, 2);
}

TEST_F(ExhaustiveRunTest, ModeChangeFromListClearsTheListAndLaterScansAppend) {
    app::TaskRunner runner(session.task_running);
    const app::TaskPlan plan = gift_task_plan(context);
    // What the task rule does with the gift button's plan once the session is valid.
    auto press = [&] {
        plan.before_session_check();
        return runner.start_task_thread([&plan] { plan.routine(); });
    };
    import_shops({"1", "2"});
    state.last_mode = 1;
    state.resume_row = 2;  // a stopped list run

    ASSERT_TRUE(press());
    ASSERT_TRUE(runner.wait(std::chrono::seconds(60)));
    EXPECT_EQ(column(GiftList::ShopColumn), (std::vector<Text>{"50", "51", "52"}));
    // Its row went with the list: a later list run starts at the top.
    EXPECT_EQ(state.resume_row, 1);
    EXPECT_EQ(controls.button_caption(), gbk("开始领取"));

    ASSERT_TRUE(press());
    ASSERT_TRUE(runner.wait(std::chrono::seconds(60)));
    EXPECT_EQ(column(GiftList::IdColumn), (std::vector<Text>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(column(GiftList::ShopColumn),
              (std::vector<Text>{"50", "51", "52", "53", "54", "55"}));
}

TEST_F(ExhaustiveRunTest, TimeColumnNarrowsAtThe24thRow) {
    controls.update([](GiftRunSettings& v) { v.exhaustive_count_text = "23"; });
    run();
    EXPECT_EQ(list.time_column_width(), 158);
    controls.update([](GiftRunSettings& v) { v.exhaustive_count_text = "1"; });
    run();
    EXPECT_EQ(list.table().row_count(), 24);
    EXPECT_EQ(list.time_column_width(), 138);
    clear_gift_list(list, state);
    EXPECT_EQ(list.time_column_width(), 158);
}

TEST_F(ExhaustiveRunTest, ScanStopsAtTheLargestShopIdInsteadOfWrapping) {
    controls.update([](GiftRunSettings& v) {
        v.exhaustive_start_text = "2147483646";
        v.exhaustive_count_text = "5";
    });
    run();
    EXPECT_EQ(column(GiftList::ShopColumn), (std::vector<Text>{"2147483646", "2147483647"}));
    EXPECT_EQ(controls.exhaustive_start_text(), "2147483648");
    EXPECT_EQ(notifier.messages().at(notifier.messages().size() - 2).text,
              gbk("店铺ID已超过最大值2147483647，没有更多店铺可以尝试"));
    notifier.clear();
    run();  // nothing is left to try, and the scan says so
    EXPECT_EQ(list.table().row_count(), 2);
    ASSERT_EQ(notifier.messages().size(), 2u);
    EXPECT_EQ(notifier.messages()[0].text,
              gbk("店铺ID已超过最大值2147483647，没有更多店铺可以尝试"));
    EXPECT_EQ(notifier.messages()[1].text, gbk("领取完毕，请刷新京豆数据"));
}

TEST_F(ExhaustiveRunTest, StoppedScanLeavesTheFirstUntriedId) {
    controls.update([](GiftRunSettings& v) { v.exhaustive_count_text = "10"; });
    between_shops([this](int shop) {
        if (shop == 2) session.task_running = false;
    });
    run();
    EXPECT_EQ(controls.exhaustive_start_text(), "52");
}

// A shop whose slow draw a stop gave up is where the next scan starts.
TEST_F(ExhaustiveRunTest, StopThatGivesUpAShopLeavesItsIdForTheNextScan) {
    shops.add_shop("51", kBeans);
    sim.script("GET", jdsim::ShopGiftService::kDrawPath,
               {.body = "jQuery1({\"msg\":\"领取成功\"})", .delay = 2500ms, .times = 1});
    session.task_running = true;
    std::thread task([this] { run_gift_collection(context); });
    while (sim.requests_to(jdsim::ShopGiftService::kDrawPath).empty()) std::this_thread::yield();
    session.task_running = false;
    task.join();
    EXPECT_EQ(column(GiftList::StateColumn),
              (std::vector<Text>{gbk("无礼包"), gbk("网络错误，未记录")}));
    EXPECT_EQ(controls.exhaustive_start_text(), "51");
}

TEST(GiftPauseSeconds, BoundsAndSwitches) {
    struct Case {
        bool enabled;
        const char* start;
        const char* end;
        long long low, high;
    };
    for (const Case& c :
         {Case{false, "3", "5", 0, 0}, Case{true, "0", "5", 0, 0}, Case{true, "-2", "5", 0, 0},
          Case{true, "", "5", 0, 0}, Case{true, "3", "3", 3, 3}, Case{true, "2", "4", 2, 4},
          Case{true, "6", "2", 2, 6}, Case{true, "3", "", 0, 3}, Case{true, "3abc", "x", 0, 3}}) {
        GiftRunValues values;
        values.update([&](GiftRunSettings& v) {
            v.interval_enabled = c.enabled;
            v.interval_start_text = c.start;
            v.interval_end_text = c.end;
        });
        for (int i = 0; i < 50; ++i) {
            const long long s = gift_pause_seconds(values);
            ASSERT_GE(s, c.low) << c.start << ".." << c.end;
            ASSERT_LE(s, c.high) << c.start << ".." << c.end;
        }
    }
}

// The gift button's task: the rule itself is tested in the app area.
TEST_F(GiftRunTest, GiftButtonTaskSpec) {
    const app::TaskPlan plan = gift_task_plan(context);
    EXPECT_EQ(plan.idle_caption, gbk("开始领取"));
    EXPECT_EQ(plan.running_caption, gbk("停止领取"));
    EXPECT_TRUE(plan.needs_login);
    controls.set_button_caption(gbk("停止领取"));
    session.task_running = true;
    plan.routine();
    EXPECT_EQ(notifier.messages().back().text, gbk("请先获取数据再进行领取操作"));
    EXPECT_EQ(controls.button_caption(), gbk("开始领取"));
    EXPECT_FALSE(session.task_running);
}

}  // namespace
}  // namespace beanpod::gifts
