// The trial catalogue collection against jdsim's trial centre, driven through
// TrialRunValues, and the readers of its replies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hang_up_listener.h"
#include "raw_server.h"
#include "trial_test_env.h"
#include "trials/trial_texts.h"

namespace beanpod::trials {
namespace {

using ::testing::ElementsAre;
using testing::gbk;
using testing::reply_with;
using testing::TrialFixture;

// Builds a CategoryChecks with the listed box indices set; out{} starts every box unchecked.
CategoryChecks checks(std::initializer_list<int> boxes) {
    CategoryChecks out{};
    for (int box : boxes) out[static_cast<std::size_t>(box)] = true;
    return out;
}

// The ids follow the table order of the boxes, not the order they are passed in: Computers listed
// before Appliances still gives box 0's number first. Nothing checked, or "all", gives "0". A
// number that both Home and More carry is listed twice and is not merged.
TEST(TrialCategories, CheckedBoxesGiveTheirNumbersInTableOrder) {
    enum { Appliances = 0, Phones = 1, Computers = 2, Home = 3, More = 11 };
    const struct {
        const char* name;
        bool all;
        CategoryChecks boxes;
        const char* cids;
    } cases[] = {
        {"nothing checked", false, checks({}), "0"},
        {"appliances and computers", false, checks({Computers, Appliances}), "737,670"},
        {"all overrides the others", true, checks({Appliances, Phones}), "0"},
        {"shared numbers twice", false, checks({Home, More}),
         "1620,6728,9847,9855,6196,15248,4938,13314,6994,9192,12473,6196,5272,12379,13678,15083,"
         "15126,15980,16750"},
    };
    for (const auto& c : cases) EXPECT_EQ(trial_category_ids(c.all, c.boxes), c.cids) << c.name;
}

TEST(TrialOptions, PriceRangeAndPauseRulesAndTheSettingsTable) {
    CollectOptions range;
    range.show_prices = true;
    range.lowest_price = "200";
    range.highest_price = "10";
    // A highest price below the lowest is refused with the message to enter a value above the
    // lowest.
    EXPECT_EQ(range.validate(), gbk("请填入一个大于最低价格的数值"));
    range.highest_price = "";
    EXPECT_TRUE(range.validate().empty());
    // With no highest price the range does not filter, so any price is kept.
    EXPECT_TRUE(range.keeps_price(5)) << "no highest: no filter";
    range.lowest_price = "50";
    range.highest_price = "100";
    EXPECT_TRUE(range.validate().empty());
    // Both bounds are inclusive: 50 and 100 are kept, 49 and 101 are not.
    EXPECT_TRUE(range.keeps_price(50));
    EXPECT_TRUE(range.keeps_price(100));
    EXPECT_FALSE(range.keeps_price(101));
    EXPECT_FALSE(range.keeps_price(49));

    ApplyOptions pace;
    // Any asked delay below 5 is raised to a 5-second pause, and validate reports it with the
    // minimum-delay message.
    for (const long long asked : {0LL, 1LL, 4LL}) {
        pace.delay_seconds = asked;
        EXPECT_EQ(pace.pause_seconds(), 5) << asked;
        EXPECT_EQ(pace.validate(), gbk("试用申请延迟最小为5秒，请设置一个大于5的整数")) << asked;
    }
    pace.delay_seconds = 8;
    EXPECT_EQ(pace.pause_seconds(), 8);
    EXPECT_TRUE(pace.validate().empty());

    // Defaults when the file says nothing; its values when it does.
    beanpod::testing::ScratchDir scratch;
    // A fresh scratch directory has no config file, so the first reads return the defaults (delay
    // 5, trial type 1).
    settings::Settings settings{(scratch.path() / "config.ini").string()};
    EXPECT_EQ(ApplyOptions::from(settings).delay_seconds, 5);
    EXPECT_EQ(CollectOptions::from(settings).trial_type, 1);
    settings.write_value(kOptionSection, kPauseSetting.key, "12");
    settings.write_value(kOptionSection, kTrialTypeSetting.key, "5");
    settings.write_value(kOptionSection, kMaxAppliesSetting.key, "40");
    EXPECT_EQ(ApplyOptions::from(settings).delay_seconds, 12);
    EXPECT_EQ(ApplyOptions::from(settings).daily_limit, 40);
    EXPECT_EQ(CollectOptions::from(settings).trial_type, 5);
    settings.write_value(kOptionSection, kTrialTypeSetting.key, "2");
    // "2" is not an accepted trial type, so from() falls back to the default 1, as it does when
    // the value is missing.
    EXPECT_EQ(CollectOptions::from(settings).trial_type, 1) << "not a type: the default";
}

// The page count is the pages value inside pageConfig's pagination, given as a bare or quoted
// number. A missing config, an unterminated object, or a value that is a call, an object or absent
// all give an empty count.
TEST(TrialReplies, PageCountComesFromTheScriptLiteral) {
    const struct {
        const char* page;
        const char* count;
    } cases[] = {
        {"<script>var pageConfig = {pagination: {pages: 12, page: 1}, 'a': \"b\"};</script>", "12"},
        {"var pageConfig = {\"pagination\":{\"pages\":\"3\"}};", "3"},
        {"<html>no configuration</html>", ""},
        {"var pageConfig = {pagination: {pages: 12;", ""},
        {"var pageConfig = {pagination: {pages: alert(1)}};", ""},
        {"var pageConfig = {pagination: {pages: {n: 4}}};", ""},
        {"var pageConfig = ;", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(read_page_count(c.page), c.count) << c.page;
}

TEST(TrialReplies, ActivityIdsInPageOrderTrimmedWithoutEmptyOnes) {
    const Text page = "<li activity_id=\" 11 \"><li activity_id=\"\"><li Activity_id=\"9\">" +
                      gbk("<p>试用</p>") + "<li activity_id=\"22\"><li activity_id=\"11\">" +
                      "<li activity_id=\"33";
    // The attribute name is matched case-sensitively (Activity_id is skipped), values are trimmed,
    // empty values are dropped, repeats are kept in page order, and the last value has no closing
    // quote and is dropped.
    EXPECT_THAT(activity_ids(page), ElementsAre("11", "22", "11"));
}

TEST(TrialReplies, DetailFieldsOfTheWrongTypeReadAsEmpty) {
    // A reply is refused unless data holds an id and a trialName of usable types: invalid JSON, no
    // data, an object id or an array name all give nothing.
    EXPECT_FALSE(parse_trial_details("not json"));
    EXPECT_FALSE(parse_trial_details("{}"));
    EXPECT_FALSE(parse_trial_details(R"({"data":{"id":{},"trialName":"x"}})"));
    EXPECT_FALSE(parse_trial_details(R"({"data":{"id":"1","trialName":[1,2]}})"));
    EXPECT_FALSE(parse_trial_details(R"({"data":null})"));
    // A numeric id is read as its text ("5"). The other fields of the wrong type (object, array,
    // bool, null or a string where an object is read) become empty strings and do not refuse the
    // reply.
    const auto odd = parse_trial_details(
        R"({"data":{"id":5,"trialName":"x","supplyCount":{},"activityType":[2],"trialSkuId":true,)"
        R"("largeImage":null,"shopInfo":"v"}})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->id, "5");
    EXPECT_EQ(odd->supply, "");
    EXPECT_EQ(odd->type, "");
    EXPECT_EQ(odd->sku, "");
    EXPECT_EQ(odd->large_image, "");
    EXPECT_EQ(odd->vendor, "");
}

TEST(TrialReplies, TypeTextAndPrice) {
    // Types 1, 3 and 5 have their own text; any other value, including an empty one, reads as the
    // type 1 text.
    EXPECT_EQ(trial_type_text("1"), gbk("免费试用"));
    EXPECT_EQ(trial_type_text("3"), gbk("闪电试"));
    EXPECT_EQ(trial_type_text("5"), gbk("30天试用"));
    EXPECT_EQ(trial_type_text("2"), gbk("免费试用"));
    EXPECT_EQ(trial_type_text(""), gbk("免费试用"));

    // The price is the whole-number part of p (12.90 gives 12). A negative price or a reply that
    // is not the JSON array counts as not found.
    EXPECT_EQ(parse_price_reply(R"([{"id":"J_1","p":"12.90"}])").price, 12);
    EXPECT_TRUE(parse_price_reply(R"([{"id":"J_1","p":"12.90"}])").found);
    EXPECT_FALSE(parse_price_reply(R"([{"id":"J_1","p":"-1.00"}])").found);
    EXPECT_FALSE(parse_price_reply("<html>busy</html>").found);
}

// Asks for a stop while the filter is read for the nth trial.
class StoppingControls final : public TrialRunValues {
public:
    // Counts reads of show_prices and, on read number at, clears the session's task_running flag
    // so the run sees a stop. reads_ is mutable because show_prices is const.
    StoppingControls(app::Session& session, int at) : session_(session), at_(at) {}
    bool show_prices() const override {
        if (++reads_ == at_) session_.task_running = false;
        return false;
    }

private:
    app::Session& session_;
    int at_;
    mutable int reads_ = 0;
};

class TrialCollectionTest : public TrialFixture {
protected:
    // The page query of every catalogue request the simulator received, in order.
    std::vector<std::string> pages_requested() const {
        std::vector<std::string> out;
        for (const auto& r : sim.requests_to(jdsim::TrialService::kListPath))
            out.push_back(r.query("page"));
        return out;
    }
};

// Two trials are added, but 502 is of type 2, so only 501 is listed when type 3 is asked for.
TEST_F(TrialCollectionTest, OnePageCatalogueFillsRowsWithEveryColumn) {
    jdsim::SimTrial trial;
    trial.id = "501";
    trial.name = "豆荚 保温杯";
    trial.sku = "8801";
    trial.vendor = "9001";
    trial.supply = "3";
    trial.type = 3;
    trials.add_trial(trial);
    trial.id = "502";
    trial.type = 2;
    trial.thumbnail = jdsim::ThumbnailFormat::Webp;
    trials.add_trial(trial);
    // A trial of another type is not listed by the catalogue for type 3.
    controls.update([](TrialRunSettings& v) { v.trial_type = 3; });

    std::vector<std::pair<long long, CollectOutcome>> rows;
    context.collect_rows = [&rows](const app::RowEvent<CollectOutcome>& event) {
        rows.emplace_back(event.row, event.outcome);
    };
    const app::RunEnd end = collect();

    // Page 1 is requested twice: once to read the page count and once to read its trials.
    EXPECT_THAT(pages_requested(), ElementsAre("1", "1"));
    const auto first = sim.requests_to(jdsim::TrialService::kListPath)[0];
    EXPECT_EQ(first.query("activityType"), "3");
    EXPECT_EQ(first.query("activityState"), "0");
    // With no category checked, the cids parameter is not sent at all.
    EXPECT_FALSE(first.target.find("cids") != std::string::npos);
    ASSERT_EQ(table.row_count(), 1);
    // The price column shows "无" because prices are off; the thumbnail URL uses .png even though
    // 502 is not listed, so this comes from 501 alone.
    EXPECT_EQ(table.row(0),
              (std::vector<Text>{"1", gbk("豆荚 保温杯"), gbk("无"), "3", gbk("闪电试"),
                                 gbk("等待申请"), "501", "8801",
                                 "https://" + sim.https_host() + "/thumb/501.png", "9001"}));
    // Prices off: no lookup at all; no cookie on any catalogue request.
    EXPECT_TRUE(sim.requests_to(jdsim::TrialService::kPricePath).empty());
    for (const auto& r : sim.requests()) EXPECT_FALSE(r.has_header("Cookie")) << r.target;
    // The run says what it did as values; the message is the end's.
    EXPECT_THAT(rows, ElementsAre(std::pair{1LL, CollectOutcome::Listed}));
    EXPECT_EQ(end.kind, app::EndKind::Finished);
    EXPECT_EQ(end.counts.tried, 1);
    EXPECT_EQ(end.counts.succeeded, 1);
    EXPECT_EQ(collection_end_text(end), gbk("试用商品获取完毕，请进行申请操作"));
    EXPECT_EQ(end_title(), gbk("提示信息"));
    EXPECT_TRUE(messages().empty()) << "the view shows the end, not the routine";
}

// 240 trials over 12 pages means 20 trials per page; page 1 is again read first for the count.
TEST_F(TrialCollectionTest, TwelvePagesAreReadWithPageOneTwiceAndCategoriesSent) {
    trials.add_trials(240);
    controls.update([](TrialRunSettings& v) { v.categories = checks({0, 2}); });

    collect();

    EXPECT_THAT(pages_requested(),
                ElementsAre("1", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"));
    EXPECT_EQ(sim.requests_to(jdsim::TrialService::kListPath)[0].query("cids"), "737,670");
    EXPECT_EQ(table.row_count(), 240);
    EXPECT_EQ(cell(239, TrialList::NumberColumn), "240");
    // With a full list the name column is narrowed, and clearing the list restores its normal
    // width.
    EXPECT_EQ(table.column_width(TrialList::NameColumn), TrialList::kNarrowNameWidth);
    list.clear();
    EXPECT_EQ(table.column_width(TrialList::NameColumn), TrialList::kNameWidth);
}

// Each trial gets one price text: in range, above, below (49.99), negative, on the lower bound,
// and not a number.
TEST_F(TrialCollectionTest, PriceFilterKeepsTheRangeAndTrialsWithoutPrice) {
    const char* prices[] = {"100.00", "101.00", "49.99", "-1.00", "50.00", "not a price"};
    for (int i = 0; i < 6; ++i) {
        jdsim::SimTrial trial;
        trial.id = std::to_string(600 + i);
        trial.name = "t" + std::to_string(i);
        trial.sku = std::to_string(700 + i);
        trial.price = prices[i];
        trials.add_trial(trial);
    }
    const struct {
        const char* name;
        const char* low;
        const char* high;
        std::vector<Text> shown;
    } cases[] = {
        {"range 50 to 100", "50", "100", {"100", gbk("无"), "50", gbk("无")}},
        {"lowest empty: no filter", "", "100", {"100", "101", "49", gbk("无"), "50", gbk("无")}},
        {"highest empty: no filter", "50", "", {"100", "101", "49", gbk("无"), "50", gbk("无")}},
    };
    for (const auto& c : cases) {
        list.clear();
        controls.update([&c](TrialRunSettings& v) {
            v.show_prices = true;
            v.lowest_price_text = c.low;
            v.highest_price_text = c.high;
        });
        collect();
        EXPECT_EQ(column(TrialList::PriceColumn), c.shown) << c.name;
    }
    // The price service gets the SKU with its "J_" prefix.
    EXPECT_EQ(sim.requests_to(jdsim::TrialService::kPricePath)[0].query("skuIds"), "J_700");
}

TEST_F(TrialCollectionTest, StopInTheMiddleOfAPageFinishesTheTrialInHand) {
    trials.add_trials(20);
    // The filter is read at the start and once per trial: the stop comes
    // while the third trial is read.
    StoppingControls stopping(session, 4);
    TrialRunContext stop_context{settings, session, list, stopping, notifier, nullptr};

    session.task_running = true;
    const app::RunEnd end = run_trial_collection(stop_context);

    EXPECT_EQ(table.row_count(), 3);
    EXPECT_EQ(sim.requests_to(jdsim::TrialService::kDetailPath).size(), 3u);
    EXPECT_EQ(end.kind, app::EndKind::Stopped);
    // A stop ends in the Part's completion message all the same.
    EXPECT_EQ(collection_end_text(end), gbk("试用商品获取完毕，请进行申请操作"));
}

TEST_F(TrialCollectionTest, NoReplyToTheFirstRequestSaysTheCentreCannotBeReached) {
    // The host accepts a connection and hangs up, so the first catalogue request gets no reply.
    jdsim::HangUpListener dead;
    settings.set_endpoint(settings::Role::JD_TRY, dead.host());

    const app::RunEnd end = collect();

    EXPECT_EQ(table.row_count(), 0);
    EXPECT_EQ(end.kind, app::EndKind::NoReply);
    EXPECT_EQ(collection_end_text(end), gbk("无法连接京东试用中心，请检查网络后重试"));
}

// JD's first page breaks off after a part of it: no answer, so no
// catalogue, and not the completion message over an empty list. Later
// detail replies that break off list nothing, and enough of them in a row
// end the run the same way.
TEST_F(TrialCollectionTest, RepliesThatBreakOffAreNoAnswer) {
    // The header promises 4000 bytes but far fewer are sent, so the first page is a broken reply
    // and counts as no answer even though it holds a page count and an id.
    jdsim::RawServer cut(
        jdsim::RawServer::Behaviour::Reply,
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4000\r\n\r\n"
        "var pageConfig = {pagination:{pages:3}};<li activity_id=\"100000\">");
    // A raw server speaks plain HTTP, which an address asks for by its scheme.
    settings.set_endpoint(settings::Role::JD_TRY, "http://" + cut.host());

    app::RunEnd end = collect();

    EXPECT_GE(cut.received().size(), 1u);
    EXPECT_EQ(table.row_count(), 0);
    EXPECT_EQ(end.kind, app::EndKind::NoReply);
    EXPECT_EQ(collection_end_text(end), gbk("无法连接京东试用中心，请检查网络后重试"));

    // The catalogue whole, every detail reply cut: the outage rule ends it.
    trials.add_trials(8);
    // Points the settings back at the simulator after they were aimed at the raw server.
    jdsim::point_settings_at(sim, settings);
    sim.route("GET", jdsim::TrialService::kDetailPath,
              [](const httplib::Request&, httplib::Response& res) {
                  res.set_content_provider(
                      4000, "application/json",
                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                          const std::string part = R"({"data":{"id":"1)";
                          sink.write(part.data(), part.size());
                          // Returning false after writing part of the body makes the server drop
                          // the connection, so each detail reply is cut short.
                          return false;  // the connection goes with the rest untold
                      });
              });
    context.outage_limit = 3;
    end = collect();
    EXPECT_EQ(table.row_count(), 0);
    EXPECT_EQ(end.kind, app::EndKind::NoReply);
    // With an outage limit of 3, the run stops after three detail requests in a row with no reply,
    // having listed nothing.
    EXPECT_EQ(end.counts.tried, 3);
    EXPECT_EQ(end.counts.no_reply, 3);
}

// A catalogue reply that arrives whole but holds no usable page count is no outage: the run
// finishes with no rows and the completion message, unlike a cut reply, which ends as NoReply.
TEST_F(TrialCollectionTest, BrokenRepliesEndInTheCompletionMessage) {
    const struct {
        const char* name;
        std::string page;
    } pages[] = {
        {"no configuration", "<html><li activity_id=\"1\"></html>"},
        {"garbage configuration", "var pageConfig = {pagination:{pages:#};"},
        {"empty reply", ""},
    };
    for (const auto& p : pages) {
        sim.script("GET", jdsim::TrialService::kListPath, reply_with(p.page));
        const app::RunEnd end = collect();
        sim.clear_scripts();
        EXPECT_EQ(table.row_count(), 0) << p.name;
        EXPECT_EQ(end.kind, app::EndKind::Finished) << p.name;
        EXPECT_EQ(collection_end_text(end), gbk("试用商品获取完毕，请进行申请操作")) << p.name;
    }

    // Details missing or of the wrong type are skipped; a price that is not
    // JSON shows "无".
    trials.add_trials(3);
    // Each script answers once, so the first two detail requests get an empty data object and an
    // id and name of the wrong types, and both trials are skipped. Only the third trial, 100002,
    // gets a normal reply and is listed.
    sim.script("GET", jdsim::TrialService::kDetailPath, {.body = "{\"data\":{}}", .times = 1});
    sim.script("GET", jdsim::TrialService::kDetailPath,
               {.body = R"({"data":{"id":[],"trialName":{}}})", .times = 1});
    // A price reply that is not JSON has no price, so the row is kept despite the 1 to 2 range and
    // shows "无".
    sim.script("GET", jdsim::TrialService::kPricePath, reply_with("<html>oops</html>"));
    controls.update([](TrialRunSettings& v) {
        v.show_prices = true;
        v.lowest_price_text = "1";
        v.highest_price_text = "2";
    });
    collect();
    ASSERT_EQ(table.row_count(), 1);
    EXPECT_EQ(cell(0, TrialList::ActivityColumn), "100002");
    EXPECT_EQ(cell(0, TrialList::PriceColumn), gbk("无"));
}

TEST_F(TrialCollectionTest, MillionsOfPagesStayStoppable) {
    trials.add_trials(1);
    sim.script(
        "GET", jdsim::TrialService::kListPath,
        reply_with("var pageConfig = {pagination:{pages:5000000}};<li activity_id=\"100000\">"));
    // Every page holds one trial. Read 1 is at the start and reads 2 to 6 are the trials of pages
    // 1 to 5, so the stop comes during page 5's trial, which still completes: 5 rows, and 6 list
    // requests counting the first page-count read.
    StoppingControls stopping(session, 6);
    TrialRunContext stop_context{settings, session, list, stopping, notifier, nullptr};
    session.task_running = true;
    const app::RunEnd end = run_trial_collection(stop_context);
    // Page 1 for the count, then pages 1 to 5: the stop ends the run at once.
    EXPECT_EQ(sim.requests_to(jdsim::TrialService::kListPath).size(), 6u);
    EXPECT_EQ(table.row_count(), 5);
    EXPECT_EQ(end.kind, app::EndKind::Stopped);
}

}  // namespace
}  // namespace beanpod::trials
