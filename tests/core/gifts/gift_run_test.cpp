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

// Test packages: the tests expect kBeans to show as a 5-bean prize, and kCouponOnly as a coupon
// with no beans.
const jdsim::ShopPackage kBeans{{{"4", "0", "5"}}, "act-1", "tok-1"};
const jdsim::ShopPackage kCouponOnly{{{"1", "100", "5"}}, "act-2", "tok-2"};

class GiftRunTest : public GiftFixture {
protected:
    // A logged-in account with cookies. store_open holds whether the account's record store
    // opened, and the runs consult and write it only when this is set.
    GiftRunTest() {
        session.session_cookies.set("pin=alice; thor=T");
        session.logged_in = true;
        session.store_open = store.open_store("alice");
    }

    // Fills the gift list as an import of links to these shops does.
    void import_shops(const std::vector<std::string>& ids) {
        // Builds a page of links to the configured mall host and imports it as clipboard text.
        // This replaces the list, so calling it mid-run swaps the rows under the run.
        std::string text = "<p>shops</p>";
        for (const std::string& id : ids) {
            text += "<a href=\"https://" + settings.endpoint(settings::Role::JD_MALL) + "/index-" +
                    id + ".html\">go</a>\n";
        }
        ASSERT_EQ(import_gift_text(list, state, settings.endpoint(settings::Role::JD_MALL),
                                   ImportSource::Clipboard, text, notifier),
                  static_cast<int>(ids.size()));
        // Import notices are cleared, so the tests count only the run's own messages.
        notifier.clear();
    }

    // A synchronous run on this thread, as the task thread would make it,
    // its end shown as the views show it.
    app::RunEnd run() {
        // The context's StopToken reads task_running, so the flag must be up before the run;
        // otherwise the run would see a stop at once.
        session.task_running = true;
        return render(run_gift_collection(context));
    }
    app::RunEnd render(const app::RunEnd& end) {
        // The view's job done here: a non-empty end message goes to the notifier under the usual
        // title, which is why each run adds one message.
        const Text message = end_message(end);
        if (!message.empty()) notifier.message(message, gbk("提示信息"));
        return end;
    }
    std::vector<GiftOutcome> outcomes() const {
        std::vector<GiftOutcome> out;
        for (const GiftRowEvent& row : rows) out.push_back(row.outcome);
        return out;
    }

    // Calls `between` after every shop (through the pause, made instant).
    void between_shops(std::function<void(int)> between) {
        controls.update([](GiftOptions& v) {
            v.interval_enabled = true;
            v.interval_start_text = "1";
            v.interval_end_text = "1";
        });
        pause_hook = std::move(between);
    }

    // The gift host becomes a jdsim of the test's own, serving these shops
    // with beans, that the test can kill (`host.reset()`); both jdsims'
    // certificates are trusted.
    struct GiftHost {
        // shops refers to sim, so kill() destroys shops first.
        std::unique_ptr<jdsim::JdSim> sim = std::make_unique<jdsim::JdSim>();
        std::unique_ptr<jdsim::ShopGiftService> shops =
            std::make_unique<jdsim::ShopGiftService>(*sim);
        void kill() {
            shops.reset();
            sim.reset();
        }
    };
    // Writes both certificate files into one bundle and gives it to the settings and the
    // transport, so replies from either server verify. Then it points the gift role at the new
    // server, which serves only these ids.
    std::unique_ptr<GiftHost> own_gift_host(const std::vector<std::string>& ids) {
        auto host = std::make_unique<GiftHost>();
        const std::string both_cas = (scratch.path() / "both-ca.pem").string();
        {
            std::ofstream out(both_cas);
            out << std::ifstream(sim.ca_file()).rdbuf()
                << std::ifstream(host->sim->ca_file()).rdbuf();
        }
        settings.set_ca_file(both_cas);
        web::set_transport_config({.extra_ca_file = both_cas});
        for (const std::string& id : ids) host->shops->add_shop(id, kBeans);
        settings.set_endpoint(settings::Role::JD_SHOP_GIFT, host->sim->https_host());
        return host;
    }

    Text cell(int row, int column) const { return list.table().cell(row, column); }
    std::vector<Text> column(int c) const {
        std::vector<Text> out;
        for (int r = 0; r < list.table().row_count(); ++r) out.push_back(list.table().cell(r, c));
        return out;
    }

    app::Session session;
    // The account stores live under the scratch folder, so each test starts with no records.
    app::ShopStore store{(scratch.path() / "softinfo").string()};
    app::ListTable table{GiftList::columns()};
    GiftList list{table};
    GiftRunValues controls;
    GiftRunState state;
    int pauses = 0;
    std::function<void(int)> pause_hook;
    std::vector<GiftRowEvent> rows;
    // Built last, after every member it refers to. Pauses are counted instead of waited, the stop
    // is the session flag, and each finished row is appended to rows.
    GiftRunContext context{settings,
                           session,
                           store,
                           list,
                           controls,
                           state,
                           notifier,
                           [this](long long) {
                               ++pauses;
                               if (pause_hook) pause_hook(pauses);
                           },
                           app::StopToken(session.task_running),
                           [this](const GiftRowEvent& row) { rows.push_back(row); }};
};

TEST_F(GiftRunTest, ListRunSkipsRecordedShopsAndRecordsEveryOtherOutcome) {
    // One shop per path: 101 already has a local record, 102 gives beans, 103 has no package, and
    // 104 was already drawn by this account.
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
    // 101 was skipped from its record without any query.
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("102", "103", "104"));
    // One existing record plus three new ones: every answered shop is recorded, even one without a
    // package.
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
    // A list run that went through every row sets the resume row back to 1 and remembers list mode
    // as 1.
    EXPECT_EQ(state.resume_row, 1);
    EXPECT_EQ(state.last_mode, 1);

    // The same run in typed values: outcomes, beans as numbers, counts.
    EXPECT_EQ(outcomes(),
              (std::vector<GiftOutcome>{GiftOutcome::AlreadyDone, GiftOutcome::Drawn,
                                        GiftOutcome::NotOpened, GiftOutcome::AlreadyDrawn}));
    // Row numbers in row events are 1-based: the second row is row 2.
    EXPECT_EQ(rows[1].row, 2);
    EXPECT_EQ(rows[1].item_id, "102");
    EXPECT_EQ(rows[1].beans, 5);
    EXPECT_EQ(rows[1].jd_text, gbk("京豆【5】"));
    EXPECT_EQ(rows[2].beans, 0);

    // A second run skips every shop the first one went through.
    rows.clear();
    // Every shop now has a record, so nothing is queried and all four count as skipped.
    const app::RunEnd again = run();
    EXPECT_EQ(again.kind, app::EndKind::Finished);
    EXPECT_EQ(again.counts.skipped, 4);
    EXPECT_EQ(again.counts.tried, 0);
    EXPECT_EQ(outcomes(), std::vector<GiftOutcome>(4, GiftOutcome::AlreadyDone));
    EXPECT_EQ(column(GiftList::StateColumn), std::vector<Text>(4, gbk("重复跳过")));
    EXPECT_EQ(store.record_count(), 4);
}

TEST_F(GiftRunTest, StoppedRunResumesAtTheFirstUnprocessedRow) {
    std::vector<std::string> ids;
    // Ten shops, 201 to 210.
    for (int i = 1; i <= 10; ++i) ids.push_back(std::to_string(200 + i));
    import_shops(ids);
    between_shops([this](int shop) {
        // The fifth pause comes after row 5, so rows 1 to 5 are queried and row 6 is where the
        // next run resumes.
        if (shop == 5) session.task_running = false;  // the stop pressed while row 5 is in hand
    });

    run();
    EXPECT_EQ(shops.queried_shops().size(), 5u);
    EXPECT_EQ(state.resume_row, 6);
    EXPECT_EQ(notifier.messages().size(), 1u);  // the end message comes after a stop too
    EXPECT_EQ(cell(5, GiftList::StateColumn), gbk("等待获取"));

    // A chosen start row of 0 leaves the resume row in charge.
    controls.update([](GiftOptions& v) {
        v.start_row_chosen = true;
        v.start_row_text = "0";
    });
    pause_hook = nullptr;
    run();
    const std::vector<std::string> queried = shops.queried_shops();
    // The first five entries are from the earlier run; this run queried exactly 206 to 210 and
    // then set the resume row back to 1.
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
    // Case one's draw reply comes within the stop's grace, so the shop is drawn and recorded and
    // the run resumes at row 3. Case two's reply is too slow: it is not recorded and resume stays
    // at row 2.
    for (const Case& c :
         {Case{"221", 300ms, "领取成功", 3}, Case{"231", 2500ms, "网络错误，未记录", 2}}) {
        SCOPED_TRACE(c.first);
        // Each case uses its own ids, so records from the first case cannot turn the second into
        // skips.
        const long long first = std::stoll(c.first);
        const std::string in_hand = std::to_string(first + 1), next = std::to_string(first + 2),
                          last = std::to_string(first + 3);
        for (const std::string& id : {c.first, in_hand, next, last}) shops.add_shop(id, kBeans);
        // The first id has a record, so row 1 is skipped and row 2 is the shop in hand when the
        // draw request arrives.
        store.append_record(1, c.first, "2018-05-14 16:17:12");
        import_shops({c.first, in_hand, next, last});
        sim.clear_requests();
        // times = 1: only this draw is delayed.
        sim.script("GET", jdsim::ShopGiftService::kDrawPath,
                   {.body = "jQuery1({\"msg\":\"领取成功\"})", .delay = c.draw_delay, .times = 1});
        session.task_running = true;
        std::thread task([this] { render(run_gift_collection(context)); });
        // Spins until the server has the draw request, so the stop lands with that draw in flight.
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
    // A server that never answers stands in for the upload endpoint.
    settings.set_endpoint(settings::Role::MAKER_API, silent.host());
    for (const std::string id : {"241", "242", "243"}) shops.add_shop(id, kBeans);
    import_shops({"241", "242", "243"});
    session.task_running = true;
    auto task = std::async(std::launch::async, [this] { return run_gift_collection(context); });
    while (silent.received().empty()) std::this_thread::yield();
    session.task_running = false;  // stop, with the upload of the first shop in hand
    // Fifteen seconds bounds the wait. The test expects the stop to end the run long before the
    // upload's own time-outs.
    ASSERT_EQ(task.wait_for(15s), std::future_status::ready)
        << "the stop waited for the service's time-outs";
    EXPECT_EQ(column(GiftList::StateColumn),
              (std::vector<Text>{gbk("领取成功"), gbk("等待获取"), gbk("等待获取")}));
    EXPECT_TRUE(store.has_shop("241"));
    EXPECT_EQ(state.resume_row, 2);
}

// A stop before the last row keeps that row for the next run, whether it
// came between two shops or with the last shop's query held at jdsim (given
// up after the stop's grace); only a list gone through starts from the top.
TEST_F(GiftRunTest, StopBeforeTheLastRowKeepsThatRow) {
    struct Case {
        std::vector<std::string> ids;
        bool last_query_held;  // else: the stop comes in the pause after the third shop
        std::vector<GiftOutcome> last_rows;
    };
    // Both cases draw the first three shops. The held case also reports the fourth shop as
    // Stopped.
    const std::vector<GiftOutcome> answered(3, GiftOutcome::Drawn);
    std::vector<GiftOutcome> given_up = answered;
    given_up.push_back(GiftOutcome::Stopped);
    for (const Case& c : {Case{{"1", "2", "3", "4"}, false, answered},
                          Case{{"11", "12", "13", "14"}, true, given_up}}) {
        SCOPED_TRACE(c.ids.front());
        // Each case starts from the top, with no row events from the previous case.
        state.resume_row = 1;
        rows.clear();
        for (const std::string& id : c.ids) shops.add_shop(id, kBeans);
        import_shops(c.ids);
        // Case two expects three drawn rows, then a Stopped row, so the gate holds the fourth
        // shop's query.
        auto last_query = std::make_shared<jdsim::ReplyGate>(3);
        if (c.last_query_held) {
            sim.hold(jdsim::ShopGiftService::kQueryPath, last_query);
            // Clears the previous case's stop hook, so only the held query can end this run.
            pause_hook = nullptr;
        } else {
            between_shops([this](int shop) {
                if (shop == 3) session.task_running = false;
            });
        }
        session.task_running = true;
        std::thread task([this] { render(run_gift_collection(context)); });
        if (c.last_query_held) {
            // The stop is set only once the fourth query is waiting at the gate.
            EXPECT_TRUE(last_query->wait_for_waiting());
            session.task_running = false;
        }
        task.join();
        // The gate is opened after the join so the held server thread is let go.
        last_query->open();
        EXPECT_EQ(outcomes(), c.last_rows);
        // Either way row 4 was not finished, so it is where the next run starts.
        EXPECT_EQ(state.resume_row, 4);
    }
}

TEST_F(GiftRunTest, ChosenStartRowOverridesTheResumeRow) {
    // With the store closed, all four rows would be queried if the chosen row were ignored.
    session.store_open = false;
    import_shops({"11", "12", "13", "14"});
    controls.update([](GiftOptions& v) {
        v.start_row_chosen = true;
        v.start_row_text = "3";
    });
    run();
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("13", "14"));
}

TEST_F(GiftRunTest, BeanOnlyRuleSkipsTheDrawButStillReports) {
    // 303 is served but not imported until bean_only is turned off below.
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
    // Only 302 was drawn at. The coupon-only shop was skipped before any draw, yet both shops were
    // uploaded.
    ASSERT_EQ(shops.draws().size(), 1u);
    EXPECT_EQ(shops.draws()[0].shop_id, "302");
    ASSERT_EQ(maker.uploads().size(), 2u);
    EXPECT_EQ(maker.uploads()[0].gift, "1");
    EXPECT_EQ(store.record_count(), 2);  // a failed draw is recorded all the same

    // With the rule off, a coupon-only shop is drawn like any other.
    controls.update([](GiftOptions& v) { v.bean_only = false; });
    import_shops({"303"});
    run();
    EXPECT_EQ(cell(0, GiftList::StateColumn), gbk("领取成功"));
}

TEST_F(GiftRunTest, ListRunOpensTheStoreALoginLeftForLater) {
    // The login left the store closed and marked deferred. The run must open it by account name
    // before it tests rows against it.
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
    // 101 is skipped from the record written before the store was closed, so the reopened store is
    // the one consulted.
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
    // No pause or row callback is given, so this context has only the blocked store to show.
    GiftRunContext blocked_context{settings, session,  blocked,
                                   list,     controls, state,
                                   notifier, {},       app::StopToken(session.task_running)};
    import_shops({"401", "402"});

    session.task_running = true;
    render(run_gift_collection(blocked_context));
    // Neither shop is skipped or recorded; both end as having no package.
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
    // Two rows with the same shop, added straight to the table without an import.
    for (int i = 1; i <= 2; ++i)
        table.append_row({std::to_string(i), "601", "", Text(texts::kAwaitingQuery), ""});

    run();
    // The second row is taken as done from the first row's result, with no second query.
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
        // Runs in the first pause: the record just written for 631 and the records for 632 and 633
        // are gone.
        if (shop == 1) store.clear_records();
    });
    run();
    // All four rows are queried, the repeated 631 included. The clear means none of them counts as
    // done.
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("631", "632", "633", "631"));
    // Three distinct shops are recorded after the clear. The second 631 row found the first one's
    // record.
    EXPECT_EQ(store.record_count(), 3);
}

TEST_F(GiftRunTest, EachShopIsInTheStoreBeforeThePauseAfterIt) {
    // A program killed during a pause loses no record.
    std::vector<std::size_t> stored;
    // The hook records the store's size in each pause; there are two pauses for three shops.
    between_shops([&](int) { stored.push_back(store.records().size()); });
    import_shops({"621", "622", "623"});

    run();
    // No pause is waited after the last shop; its record is written at the end.
    EXPECT_EQ(stored, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(store.record_count(), 3);
}

TEST_F(GiftRunTest, ShopIsRecordedWhileTheNextShopIsStillUnanswered) {
    // No pause between shops, and the second shop's query is held at jdsim
    // until the first shop's record is seen: that record must not wait for it.
    jdsim::ScriptedReply quick = testing::reply_with("not jsonp");
    // The first query gets an answer that is not the expected format, which still ends that shop
    // as answered.
    sim.script("GET", jdsim::ShopGiftService::kQueryPath, quick);
    auto second_query = std::make_shared<jdsim::ReplyGate>(1);
    // Holds the second shop's query until the test opens it.
    sim.hold(jdsim::ShopGiftService::kQueryPath, second_query);
    import_shops({"641", "642"});

    session.task_running = true;
    std::thread runner([this] { run_gift_collection(context); });
    ASSERT_TRUE(second_query->wait_for_waiting());
    // The first shop's record must appear while the second query is still held.
    const bool recorded = beanpod::testing::wait_until([&] { return store.record_count() > 0; });
    const int written = store.record_count();
    // Read while the second query waits: that row shows the drawing state.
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
    // Opens the account's store file directly and adds a trigger that aborts every insert into
    // jdshop.
    ASSERT_EQ(sqlite3_open(store.path_for("alice").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TRIGGER refuse BEFORE INSERT ON jdshop "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    import_shops({"611", "612", "613"});

    // Shops done but not recorded would be drawn at again: the run fails,
    // and says so once, at its end.
    EXPECT_EQ(run().kind, app::EndKind::Failed);
    // All three shops are still queried. The failing writes do not stop the run early.
    EXPECT_EQ(shops.queried_shops().size(), 3u);
    EXPECT_EQ(store.record_count(), 0);
    ASSERT_EQ(notifier.messages().size(), 1u);
    EXPECT_EQ(notifier.messages()[0].text, gbk("本地领取记录保存失败，这些店铺下次不会被跳过"));
}

TEST_F(GiftRunTest, BadReplyForOneShopDoesNotStopTheRun) {
    shops.add_shop("502", kBeans);
    // A binary body, not text; the length is given so the embedded zero byte is kept.
    jdsim::ScriptedReply garbage =
        testing::reply_with(std::string("\x89PNG\r\n\x1a\n\0binary", 15));
    garbage.times = 1;  // the first shop's query only
    sim.script("GET", jdsim::ShopGiftService::kQueryPath, garbage);
    import_shops({"501", "502"});

    run();
    // A query the run cannot read counts as an answer: the row shows a query error, is recorded,
    // and the next shop is drawn.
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
    settings.set_endpoint(settings::Role::JD_SHOP_GIFT, dying->https_host());
    import_shops({"601", "602", "603", "604"});
    between_shops([&](int shop) {
        // In the second pause, after 602, the server is destroyed, so 603 and 604 get no reply.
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
    // Only the answered shops are recorded and uploaded.
    EXPECT_THAT(recorded, ::testing::ElementsAre(601, 602)) << "no reply is never a verdict";
    EXPECT_EQ(maker.uploads().size(), 2u);

    // The host is back: the next run skips what was done and tries the rest.
    settings.set_endpoint(settings::Role::JD_SHOP_GIFT, sim.https_host());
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
    // When cutting is on and the request is the marked one, the provider writes half the body and
    // then fails the next chunk, so the reply breaks off. Any other request gets the whole body.
    auto answer = [&cutting](httplib::Response& res, const std::string& body, bool cut_this) {
        if (!cut_this || !cutting.load()) {
            res.set_content(body, "text/javascript");
            return;
        }
        // The full size is announced, so the client sees a short reply, not a complete short body.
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
    // 651's broken query leaves its row waiting. 652's query worked but its draw broke off, so its
    // prize shows while its state is a network error. Only 653 is recorded.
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
    // An empty list ends at once with its own message. No row is touched, and list mode is still
    // remembered.
    EXPECT_EQ(run().kind, app::EndKind::NothingToDo);
    ASSERT_EQ(notifier.messages().size(), 1u);
    EXPECT_EQ(notifier.messages()[0].text, gbk("请先获取数据再进行领取操作"));
    EXPECT_EQ(notifier.messages()[0].title, gbk("提示信息"));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(state.last_mode, 1);
}

TEST_F(GiftRunTest, ImportOrClearDuringTheRunLosesNoRecordAndInventsNone) {
    import_shops({"601", "602", "603", "604", "605"});
    between_shops([this](int shop) {
        // Replaces the list in the first pause. The run carries on at row 2 of the new list, so
        // 702 follows 601.
        if (shop == 1) import_shops({"701", "702"});  // the list replaced under the run
    });
    run();
    EXPECT_THAT(shops.queried_shops(), ::testing::ElementsAre("601", "702"));
    EXPECT_EQ(store.record_count(), 2);
    EXPECT_TRUE(store.has_shop("601"));
    EXPECT_TRUE(store.has_shop("702"));
    // No record is made for a row that does not exist, such as a shop id of 0.
    EXPECT_FALSE(store.has_shop("0"));

    import_shops({"801", "802", "803"});
    // Clears the list in every pause. The run stops finding rows after the first shop and adds no
    // bogus record.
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
            // Switches to the scan mid-run with start 50 and count 2.
            controls.update([](GiftOptions& v) {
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
    EXPECT_EQ(notifier.messages().size(), 1u) << "one run, one end";
}

class ExhaustiveRunTest : public GiftRunTest {
protected:
    ExhaustiveRunTest() {
        // Every exhaustive test starts at 50 with a count of 3 unless it changes them.
        controls.update([](GiftOptions& v) {
            v.mode = GiftMode::Exhaustive;
            v.exhaustive_start_text = "50";
            v.exhaustive_count_text = "3";
        });
    }
};

TEST_F(ExhaustiveRunTest, AppendsOneRowPerShopAndWritesTheNextStartBack) {
    shops.add_shop("51", kBeans);
    // Leftover rows from an earlier scan. last_mode is already 2, so they stay and the scan
    // appends.
    list.table().append_row({"1", "9", "", "", ""});
    list.table().append_row({"2", "9", "", "", ""});
    state.last_mode = 2;
    int scrolled_to = -1;
    // Captures the row that the table is asked to scroll to.
    table.set_listener([&](app::ListTable::Change change, int first, int, int) {
        if (change == app::ListTable::Change::ScrollTo) scrolled_to = first;
    });

    run();
    // The table was scrolled to 0-based row 4, the last row the scan appended.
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
    // The next start is written back as one past the last id tried.
    EXPECT_EQ(controls.exhaustive_start_text(), "53");
    EXPECT_EQ(store.record_count(), 0);  // the scan never touches the records
    EXPECT_EQ(maker.uploads().size(), 1u);
    EXPECT_EQ(state.last_mode, 2);
}

TEST_F(ExhaustiveRunTest, ModeChangeFromListClearsTheListAndLaterScansAppend) {
    app::TaskRunner runner(session.task_running);
    // Plans through the same context, so the press below drives the fixture's list and controls.
    const app::TaskPlan plan = gift_task_plan(context);
    // What the task rule does with the gift button's plan once the session is valid.
    auto press = [&] {
        plan.before_session_check();
        return runner.start_task_thread([&plan] { plan.routine(); });
    };
    import_shops({"1", "2"});
    // A stopped list run left row 2 to resume. The switch to the scan clears the list and that row
    // with it.
    state.last_mode = 1;
    state.resume_row = 2;  // a stopped list run

    ASSERT_TRUE(press());
    ASSERT_TRUE(runner.wait(std::chrono::seconds(60)));
    EXPECT_EQ(column(GiftList::ShopColumn), (std::vector<Text>{"50", "51", "52"}));
    // Its row went with the list: a later list run starts at the top.
    EXPECT_EQ(state.resume_row, 1);

    ASSERT_TRUE(press());
    ASSERT_TRUE(runner.wait(std::chrono::seconds(60)));
    // Now last_mode is 2, so the second press appends. Ids run on from 4 and shops from 53.
    EXPECT_EQ(column(GiftList::IdColumn), (std::vector<Text>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(column(GiftList::ShopColumn),
              (std::vector<Text>{"50", "51", "52", "53", "54", "55"}));
}

TEST_F(ExhaustiveRunTest, TimeColumnNarrowsAtThe24thRow) {
    // 23 rows keep the time column at its wide width.
    controls.update([](GiftOptions& v) { v.exhaustive_count_text = "23"; });
    run();
    EXPECT_EQ(list.time_column_width(), 158);
    controls.update([](GiftOptions& v) { v.exhaustive_count_text = "1"; });
    run();
    // One more scan makes 24 rows, which narrows the column. Clearing the list restores the wide
    // width.
    EXPECT_EQ(list.table().row_count(), 24);
    EXPECT_EQ(list.time_column_width(), 138);
    clear_gift_list(list, state);
    EXPECT_EQ(list.time_column_width(), 158);
}

TEST_F(ExhaustiveRunTest, ScanStopsAtTheLargestShopIdInsteadOfWrapping) {
    controls.update([](GiftOptions& v) {
        // Only 2147483646 and 2147483647 fit below the limit, so a count of 5 stops after two.
        v.exhaustive_start_text = "2147483646";
        v.exhaustive_count_text = "5";
    });
    run();
    EXPECT_EQ(column(GiftList::ShopColumn), (std::vector<Text>{"2147483646", "2147483647"}));
    // The start is written back one past the largest id, so the next scan has nothing left.
    EXPECT_EQ(controls.exhaustive_start_text(), "2147483648");
    // The limit notice comes just before the usual end message.
    EXPECT_EQ(notifier.messages().at(notifier.messages().size() - 2).text,
              gbk("店铺ID已超过最大值2147483647，没有更多店铺可以尝试"));
    notifier.clear();
    // A run with nothing to try adds no row, but still gives both messages.
    run();  // nothing is left to try, and the scan says so
    EXPECT_EQ(list.table().row_count(), 2);
    ASSERT_EQ(notifier.messages().size(), 2u);
    EXPECT_EQ(notifier.messages()[0].text,
              gbk("店铺ID已超过最大值2147483647，没有更多店铺可以尝试"));
    EXPECT_EQ(notifier.messages()[1].text, gbk("领取完毕，请刷新京豆数据"));
}

TEST_F(ExhaustiveRunTest, StoppedScanLeavesTheFirstUntriedId) {
    controls.update([](GiftOptions& v) { v.exhaustive_count_text = "10"; });
    between_shops([this](int shop) {
        // Stops in the pause after 51, so 52 is the first id not tried.
        if (shop == 2) session.task_running = false;
    });
    run();
    EXPECT_EQ(controls.exhaustive_start_text(), "52");
}

// A shop whose slow draw a stop gave up is where the next scan starts.
TEST_F(ExhaustiveRunTest, StopThatGivesUpAShopLeavesItsIdForTheNextScan) {
    shops.add_shop("51", kBeans);
    // 50 is not served, so it ends with no package. 51's draw is slowed past the grace, so the
    // stop gives it up.
    sim.script("GET", jdsim::ShopGiftService::kDrawPath,
               {.body = "jQuery1({\"msg\":\"领取成功\"})", .delay = 2500ms, .times = 1});
    session.task_running = true;
    std::thread task([this] { render(run_gift_collection(context)); });
    while (sim.requests_to(jdsim::ShopGiftService::kDrawPath).empty()) std::this_thread::yield();
    session.task_running = false;
    task.join();
    EXPECT_EQ(column(GiftList::StateColumn),
              (std::vector<Text>{gbk("无礼包"), gbk("网络错误，未记录")}));
    // The given-up shop, not the one after it, is where the next scan starts.
    EXPECT_EQ(controls.exhaustive_start_text(), "51");
}

// Watches runs as the bean ledger does.
struct RecordingObserver final : app::RunObserver {
    int started = 0;
    std::vector<app::RowTally> tallies;
    std::vector<app::RunEnd> ends;
    // Counts only starts of the gifts job.
    void run_started(app::Job job) override { started += job == app::Job::Gifts; }
    void row(const app::RowTally& tally) override { tallies.push_back(tally); }
    void run_ended(app::Job, const app::RunEnd& end) override { ends.push_back(end); }
};

TEST_F(GiftRunTest, CountsAndTheObserverSeeEveryRowWithARequest) {
    shops.add_shop("301", kBeans);
    shops.add_shop("302", kCouponOnly);
    // Two bean packages whose draw is set to fail, so the shop ends as refused.
    shops.add_shop("303", {{{"4", "0", "5"}, {"4", "0", "7"}}, "act-3", "tok-3"});
    shops.set_draw_outcome("alice", "303", jdsim::DrawOutcome::Failure);
    store.append_record(1, "304", "2018-05-14 16:17:12");
    import_shops({"301", "302", "303", "304"});
    RecordingObserver observer;
    context.observer = &observer;

    const app::RunEnd end = run();
    EXPECT_EQ(outcomes(),
              (std::vector<GiftOutcome>{GiftOutcome::Drawn, GiftOutcome::NoBeans,
                                        GiftOutcome::Refused, GiftOutcome::AlreadyDone}));
    EXPECT_EQ(end.kind, app::EndKind::Finished);
    // The skipped shop made no request, so three were tried and all three answered.
    EXPECT_EQ(end.counts.tried, 3);
    EXPECT_EQ(end.counts.answered, 3);
    EXPECT_EQ(end.counts.succeeded, 1);
    EXPECT_EQ(end.counts.skipped, 1);
    EXPECT_EQ(end.counts.no_reply, 0);
    EXPECT_EQ(end.counts.beans, 5) << "only a drawn package's beans are won";
    // The whole list was gone through, so the run resumes at row 1.
    EXPECT_EQ(end.resume_at, 1);
    EXPECT_EQ(observer.started, 1);
    ASSERT_EQ(observer.tallies.size(), 3u) << "the skipped shop made no request";
    EXPECT_TRUE(observer.tallies[0].succeeded);
    EXPECT_EQ(observer.tallies[0].beans, 5);
    // The refused draw was still answered.
    EXPECT_FALSE(observer.tallies[2].succeeded);
    EXPECT_TRUE(observer.tallies[2].answered);
    ASSERT_EQ(observer.ends.size(), 1u);
    EXPECT_EQ(observer.ends[0].counts.beans, 5);
}

// JD stops answering mid-run: after the configured number of shops in a row
// without a reply the run ends, the next run starts with the first of them,
// and no pause is waited after the last.
TEST_F(GiftRunTest, OutageEndsAListRunAtTheFirstUnansweredShop) {
    std::vector<std::string> ids;
    // Nine shops, 701 to 709, all served by the test's own host.
    for (int i = 1; i <= 9; ++i) ids.push_back(std::to_string(700 + i));
    auto host = own_gift_host(ids);
    controls.update([](GiftOptions& v) { v.max_no_reply_text = "3"; });
    import_shops(ids);
    between_shops([&](int shop) {
        // The host dies in the second pause, so shops 3, 4 and 5 get no reply. The third of them
        // reaches the limit of 3.
        if (shop == 2) host->kill();
    });

    const app::RunEnd end = run();
    EXPECT_EQ(end.kind, app::EndKind::NoReply);
    // The run resumes at the first unanswered shop, row 3, not after the last shop tried.
    EXPECT_EQ(end.resume_at, 3);
    EXPECT_EQ(state.resume_row, 3);
    EXPECT_EQ(end.counts.no_reply, 3);
    EXPECT_EQ(end.counts.succeeded, 2);
    EXPECT_EQ(rows.size(), 5u) << "shops 6 to 9 are not tried";
    // Pauses follow shops 1 to 4. The run ends at shop 5 without a pause.
    EXPECT_EQ(pauses, 4) << "no pause after the shop that ended the run";
    EXPECT_EQ(cell(5, GiftList::StateColumn), gbk("等待获取"));
    ASSERT_EQ(notifier.messages().size(), 1u);
    EXPECT_EQ(notifier.messages()[0].text, gbk("网络连接失败，3家店铺无响应，已停止领取"));
    EXPECT_EQ(store.record_count(), 2);
}

TEST_F(ExhaustiveRunTest, ScanNeverMovesItsStartPastShopsWithoutAReply) {
    struct Case {
        const char* name;
        const char* count;
        const char* max_no_reply;
        app::EndKind kind;
        long long tried;
    };
    // The host dies after shop 51; 52 on get no reply.
    for (const Case& c : {Case{"outage", "10", "", app::EndKind::NoReply, 7},
                          Case{"ends first", "4", "", app::EndKind::Finished, 4},
                          Case{"rule off", "6", "0", app::EndKind::Finished, 6}}) {
        SCOPED_TRACE(c.name);
        rows.clear();
        pauses = 0;
        // A new host per case, since each case kills its host.
        auto host = own_gift_host({"50", "51"});
        controls.update([&](GiftOptions& v) {
            v.exhaustive_start_text = "50";
            v.exhaustive_count_text = c.count;
            v.max_no_reply_text = c.max_no_reply;
        });
        between_shops([&](int shop) {
            if (shop == 2) host->kill();
        });
        const app::RunEnd end = run();
        EXPECT_EQ(end.kind, c.kind);
        EXPECT_EQ(end.counts.tried, c.tried);
        // In every case 52 was the first id without a reply, so the scan's next start never moves
        // past it.
        EXPECT_EQ(controls.exhaustive_start_text(), "52");
        EXPECT_EQ(end.resume_at, 52);
        // A normal end pauses after every shop but the last. An outage end makes six pauses for
        // seven shops.
        EXPECT_EQ(pauses, c.kind == app::EndKind::NoReply ? 6 : c.tried - 1);
    }
}

TEST(PrizeBeans, ReadsTheBeansOfAPrizeText) {
    const struct {
        const char* prize;
        long long beans;
    } cases[] = {
        {"京豆【5】", 5},
        {"京豆【5】东券【100-5】", 5},
        {"东券【100-5】京豆【20】", 20},
        {"京豆【5】京豆【10】", 15},
        {"东券【100-5】", 0},
        {"积分【50】", 0},
        {"", 0},
        {"京豆【】", 0},
        {"京豆【abc】京豆【3】", 3},
        {"京豆【7", 0},
    };
    // The beans of every bean tag in a prize are added up. Empty, non-numeric and unclosed tags
    // count nothing, and other tags are ignored.
    for (const auto& c : cases) EXPECT_EQ(prize_beans(gbk(c.prize)), c.beans) << c.prize;
}

TEST(GiftOutcomeCodes, EveryOutcomeHasItsCodeAndItsWords) {
    const struct {
        GiftOutcome outcome;
        const char* code;
        const char* text;
        bool answered;
    } cases[] = {
        {GiftOutcome::Drawn, "drawn", "领取成功", true},
        {GiftOutcome::NoBeans, "no_beans", "无京豆跳过", true},
        {GiftOutcome::AlreadyDrawn, "already_drawn", "已领取过该礼包", true},
        {GiftOutcome::NotOpened, "not_opened", "店铺未开通礼包", true},
        {GiftOutcome::Refused, "refused", "领取失败", true},
        {GiftOutcome::QueryError, "query_error", "店铺查询错误", true},
        {GiftOutcome::NoReply, "no_reply", "网络错误，未记录", false},
        {GiftOutcome::AlreadyDone, "already_done", "重复跳过", false},
        {GiftOutcome::Stopped, "stopped", "已中断", false},
    };
    // Only the outcomes from a reply that said something about the shop count as answered. No
    // reply, a local skip and a stop do not.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_code(c.outcome), c.code);
        EXPECT_EQ(Text(outcome_text(c.outcome)), gbk(c.text)) << c.code;
        EXPECT_EQ(outcome_answered(c.outcome), c.answered) << c.code;
    }
}

TEST(GiftOptionsTable, DefaultsStoredKeysAndChecks) {
    testing::ScratchDir scratch;
    settings::Settings settings((scratch.path() / "config.ini").string());
    GiftOptions options;
    options.load(settings);
    // With nothing stored, the count takes its default and the other boxes take theirs.
    EXPECT_EQ(options.exhaustive_count_text, "1000") << "an absent count has its default";
    EXPECT_EQ(options.exhaustive_start_text, "");
    EXPECT_EQ(options.start_row_text, "1");
    EXPECT_EQ(options.interval_start_text, "1");
    EXPECT_EQ(options.interval_end_text, "5");
    EXPECT_EQ(options.max_no_reply(), 5);

    // A count stored as empty is kept empty, not replaced by the default.
    settings.write_value(settings::Settings::kLoginSection, "exhnum", "");
    settings.write_value(kGiftSection, "max_no_reply", "0");
    options.load(settings);
    EXPECT_EQ(options.exhaustive_count_text, "") << "a count stored empty stays empty";
    EXPECT_EQ(options.max_no_reply(), 0);
    // Empty, negative and non-numeric texts fall back to 5; only a valid number, 0 included, is
    // used.
    for (const char* bad : {"", "-2", "x", "3x"}) {
        options.max_no_reply_text = bad;
        EXPECT_EQ(options.max_no_reply(), 5) << bad;
    }

    // Spaces are dropped from the start id when it is saved.
    options.exhaustive_start_text = " 12 34 ";
    options.exhaustive_count_text = "7";
    ASSERT_TRUE(options.save(settings));
    EXPECT_EQ(settings.read("exhsid"), "1234");
    EXPECT_EQ(settings.read("exhnum"), "7");
    options.exhaustive_start_text = "";
    options.save(settings);
    EXPECT_EQ(settings.read("exhsid"), "1234") << "an empty box keeps the stored start";

    const struct {
        bool chosen;
        const char* row;
        bool interval;
        const char* start;
        const char* end;
        std::vector<GiftProblem> problems;
    } cases[] = {
        {true, "4", false, "1", "5", {}},
        {true, "5", false, "1", "5", {GiftProblem::StartRowTooLarge}},
        {false, "5", false, "1", "5", {}},
        {false, "1", true, "6", "5", {GiftProblem::IntervalEndTooSmall}},
        {false, "1", false, "6", "5", {}},
        {true,
         "9",
         true,
         "3",
         "",
         {GiftProblem::StartRowTooLarge, GiftProblem::IntervalEndTooSmall}},
    };
    for (const auto& c : cases) {
        GiftOptions o;
        o.start_row_chosen = c.chosen;
        o.start_row_text = c.row;
        o.interval_enabled = c.interval;
        o.interval_start_text = c.start;
        o.interval_end_text = c.end;
        EXPECT_EQ(o.validate(4), c.problems) << c.row << " " << c.start << "-" << c.end;
    }
    EXPECT_EQ(Text(problem_message(GiftProblem::StartRowTooLarge)),
              gbk("请填入一个不大于左侧列表中最大ID的整数"));
    EXPECT_EQ(Text(problem_message(GiftProblem::IntervalEndTooSmall)),
              gbk("请填入一个大于等于开始时间的数字"));
}

TEST(GiftPauseSeconds, BoundsAndSwitches) {
    struct Case {
        bool enabled;
        const char* start;
        const char* end;
        long long low, high;
    };
    // A disabled interval, or a start of zero or less, or an empty start, means no pause. Reversed
    // bounds give a pause between the two values, and an empty or unreadable end gives 0 to the
    // start value.
    for (const Case& c :
         {Case{false, "3", "5", 0, 0}, Case{true, "0", "5", 0, 0}, Case{true, "-2", "5", 0, 0},
          Case{true, "", "5", 0, 0}, Case{true, "3", "3", 3, 3}, Case{true, "2", "4", 2, 4},
          Case{true, "6", "2", 2, 6}, Case{true, "3", "", 0, 3}, Case{true, "3abc", "x", 0, 3}}) {
        GiftRunValues values;
        values.update([&](GiftOptions& v) {
            v.interval_enabled = c.enabled;
            v.interval_start_text = c.start;
            v.interval_end_text = c.end;
        });
        // The pause is drawn at random, so each case is sampled 50 times against its bounds.
        for (int i = 0; i < 50; ++i) {
            const long long s = gift_pause_seconds(values.snapshot());
            ASSERT_GE(s, c.low) << c.start << ".." << c.end;
            ASSERT_LE(s, c.high) << c.start << ".." << c.end;
        }
    }
}

// The gift button's task: the rule itself is tested in the app area.
TEST_F(GiftRunTest, GiftButtonTaskSpec) {
    // The plan that the gift button's rule is built from.
    const app::TaskPlan plan = gift_task_plan(context);
    EXPECT_EQ(plan.idle_caption, gbk("开始领取"));
    EXPECT_EQ(plan.running_caption, gbk("停止领取"));
    EXPECT_TRUE(plan.needs_login);
    // The flag is raised by hand, as the runner would raise it before the routine runs.
    session.task_running = true;
    // The list is empty, so the routine ends with NothingToDo. Showing that end is left to the
    // view, so no message appears here.
    EXPECT_EQ(plan.routine().kind, app::EndKind::NothingToDo);
    EXPECT_TRUE(notifier.messages().empty()) << "the end is the view's to show";
    EXPECT_TRUE(session.task_running) << "the runner, not the routine, disarms the token";
}

}  // namespace
}  // namespace beanpod::gifts
