// The trial report search against jdsim's maker's service, driven without widgets.

#include "reports/report_search.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "../gifts/gift_test_env.h"
#include "app/list_table.h"
#include "raw_server.h"
#include "script/time_text.h"

namespace beanpod::reports {
namespace {

using gifts::testing::gbk;
using gifts::testing::GiftFixture;
using gifts::testing::utf8;

// The tab as plain values: keywords handed out one per read (the last one
// stays), the labels as written.
class Controls final : public ReportSearchControls {
public:
    // Every read counts and hands out the front keyword. Only the last keyword is never popped, so
    // later reads keep returning it.
    Text keyword_text() const override {
        std::lock_guard lock(mutex_);
        ++keyword_reads;
        const Text keyword = keywords.front();
        if (keywords.size() > 1) keywords.pop_front();
        return keyword;
    }
    // Labels are kept in UTF-8 so tests compare them with plain literals.
    void set_progress_text(const Text& text) override { progress = utf8(text); }
    void set_hits_text(const Text& text) override {
        hits = utf8(text);
        // The hook lets a test act after each page's hit count is shown, for example to stop the
        // search.
        if (after_hits) after_hits();
    }

    // Guards the keyword queue and counter, which the const keyword_text changes.
    mutable std::mutex mutex_;
    mutable std::deque<Text> keywords{gbk("杯")};
    mutable int keyword_reads = 0;
    // The labels as a fresh tab shows them.
    std::string progress = "获取进度：0/0页";
    std::string hits = "相关条数：0条";
    std::function<void()> after_hits;
};

std::vector<jdsim::MakerReport> cups(int count) {
    std::vector<jdsim::MakerReport> reports;
    for (int i = 1; i <= count; ++i) {
        reports.push_back({"保温杯 " + std::to_string(i) + "号", "1526285832",
                           std::to_string(700000 + i), std::to_string(900000 + i)});
    }
    reports.push_back({"洗衣液", "1526285832", "1", "2"});
    return reports;
}

class ReportSearchTest : public GiftFixture {
protected:
    // The 24-hour locale makes the stamp 1526285832 show as 2018-5-14 16:17:12.
    ReportSearchTest() { script::set_24_hour_locale(true); }

    std::string cell(int row, int column) const { return utf8(list.cell(row, column)); }
    // The end's message, as the views show it.
    std::vector<std::string> messages() const {
        const EndMessage m = end_message(end);
        // One "text|title" entry, so tests compare the whole message in one go.
        return {utf8(m.text) + "|" + utf8(m.title)};
    }
    std::vector<std::pair<int, std::string>> requested() const { return maker.report_requests(); }
    void run() {
        // The search goes on only while task_running is true, so it is set before each run.
        session.task_running = true;
        end = run_report_search(context);
    }

    app::Session session;
    // Five columns with their widths; the two link columns have width 0.
    app::ListTable list{{{gbk("ID"), 40},
                         {gbk("商品名称"), 348},
                         {gbk("发布时间"), 118},
                         {gbk("报告链接"), 0},
                         {gbk("商品链接"), 0}}};
    Controls controls;
    ReportSearchContext context{settings, session, list, controls};
    app::RunEnd end;
};

const std::vector<std::string> kFinished{"试用报告数据采集完毕|提示信息"};

TEST_F(ReportSearchTest, TwoPagesOfTwentyThenTheEnd) {
    maker.set_reports(cups(40), 20);
    run();
    // Forty rows: the item without the keyword is not listed.
    ASSERT_EQ(list.row_count(), 40);
    EXPECT_EQ(cell(0, 0), "1");
    EXPECT_EQ(cell(39, 0), "40");
    EXPECT_EQ(cell(0, 1), "保温杯 1号");
    EXPECT_EQ(cell(0, 2), "2018-5-14 16:17:12");
    const std::string try_host = settings.endpoint(settings::Role::JD_TRY);
    const std::string item_host = settings.endpoint(settings::Role::JD_ITEM);
    EXPECT_EQ(cell(39, 3), "http://" + try_host + "/report/700040.html");
    EXPECT_EQ(cell(39, 4), "http://" + item_host + "/900040.html");
    EXPECT_EQ(controls.progress, "获取进度：2/2页");
    EXPECT_EQ(controls.hits, "相关条数：40条");
    EXPECT_EQ(messages(), kFinished);
    // Two pages of 20, then a third request that yields no page: three tried and two succeeded.
    EXPECT_EQ(requested().size(), 3u);
    EXPECT_EQ(maker.bad_report_signs(), 0);
    EXPECT_EQ(end.kind, app::EndKind::Finished);
    EXPECT_EQ(end.counts.tried, 3);
    EXPECT_EQ(end.counts.succeeded, 2);
}

TEST_F(ReportSearchTest, KeywordSpacesGoAndTheBoxIsReadForEveryPage) {
    // One report per page. The keyword is read once for the check and once per page, so page 1
    // asks for "保温杯" and pages 2 and 3 for "水杯". That gives "保温杯 A", then "水杯 D" as the second 水杯
    // match, then nothing.
    maker.set_reports({{"保温杯 A"}, {"保温杯 B"}, {"水杯 C"}, {"水杯 D"}}, 1);
    // Read once for the check, then once per page.
    controls.keywords = {gbk(" 保温 杯 "), gbk("保温\xE3\x80\x80杯"), gbk("水 杯")};
    run();
    const std::vector<std::pair<int, std::string>> expected{
        {1, "保温杯"}, {2, "水杯"}, {3, "水杯"}};
    EXPECT_EQ(requested(), expected);
    ASSERT_EQ(list.row_count(), 2);
    EXPECT_EQ(cell(0, 1), "保温杯 A");
    EXPECT_EQ(cell(1, 1), "水杯 D");
}

TEST_F(ReportSearchTest, NoKeywordNoRequest) {
    // Blanks, an empty box and the placeholder text, even with a space inside it, all count as no
    // keyword.
    for (const char* keyword : {"   ", "\xE3\x80\x80 ", "", "输入搜索关键词", "输入 搜索关键词"}) {
        controls.keywords = {gbk(keyword)};
        run();
        EXPECT_EQ(end.kind, app::EndKind::NothingToDo) << keyword;
        EXPECT_EQ(messages(), std::vector<std::string>{"请先输入关键词再进行搜索|提示信息"})
            << keyword;
    }
    // None of the five runs reached the service.
    EXPECT_TRUE(requested().empty());
}

TEST_F(ReportSearchTest, AnUnreadablePageWithSuccessAddsNothingAndTheSearchGoesOn) {
    maker.set_reports(cups(2), 20);
    // Contains "success" but does not parse, so page 1 adds no rows and leaves the counts blank; a
    // second request still follows.
    maker.set_report_page_body(1, "{success: oops <html>");
    run();
    EXPECT_EQ(requested().size(), 2u);
    EXPECT_EQ(list.row_count(), 0);
    EXPECT_EQ(controls.progress, "获取进度：1/页");
    EXPECT_EQ(controls.hits, "相关条数：条");
    EXPECT_EQ(messages(), kFinished);
}

TEST_F(ReportSearchTest, StopBetweenPagesKeepsThePageInHand) {
    maker.set_reports(cups(60), 20);
    // Stopping once the first page's hits are shown keeps its 20 rows and makes no second request.
    controls.after_hits = [this] { session.task_running = false; };
    run();
    EXPECT_EQ(list.row_count(), 20);
    EXPECT_EQ(requested().size(), 1u);
    EXPECT_EQ(end.kind, app::EndKind::Stopped);
    // A stopped search ends with the same message as a finished one.
    EXPECT_EQ(messages(), kFinished);
}

TEST_F(ReportSearchTest, NoServiceOrNoReplySaysSo) {
    // An empty endpoint fails before any request, and the message names the role.
    settings.set_endpoint(settings::Role::MAKER_API, "");
    run();
    EXPECT_EQ(end.kind, app::EndKind::Failed);
    EXPECT_NE(messages()[0].find("MAKER_API"), std::string::npos);
    EXPECT_TRUE(sim.requests().empty());

    // The counts of an earlier search do not stay beside the emptied list.
    controls.progress = "获取进度：3/3页";
    controls.hits = "相关条数：48条";
    // An address where nothing answers, giving NoReply with one no-reply count.
    settings.set_endpoint(settings::Role::MAKER_API, "127.0.0.1:1");
    run();
    EXPECT_EQ(end.kind, app::EndKind::NoReply);
    EXPECT_EQ(end.counts.no_reply, 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"无法连接试用报告服务，采集已中止|提示信息"});
    // The progress and hit labels are reset, not left from the earlier search.
    EXPECT_EQ(controls.progress, "获取进度：0/0页");
    EXPECT_EQ(controls.hits, "相关条数：0条");
}

// A reply whose body breaks off is no answer of the service: neither the end
// of the pages (no "success" in what arrived) nor a page to read and go on from.
TEST_F(ReportSearchTest, ReplyCutShortIsTheServiceOutOfReach) {
    for (const std::string& body : {std::string(R"({"code":0,"m)"),
                                    std::string(R"({"success":1,"totalpage":3,"total":60,"da)")}) {
        // The header promises 4000 bytes but the body is shorter, so the reply breaks off.
        jdsim::RawServer server(jdsim::RawServer::Behaviour::Reply,
                                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: 4000\r\n\r\n" +
                                    body);
        settings.set_endpoint(settings::Role::MAKER_API, server.host());
        // Bounds the search should a broken page be taken for one.
        controls.after_hits = [this] { session.task_running = false; };
        run();
        EXPECT_EQ(messages(), std::vector<std::string>{"无法连接试用报告服务，采集已中止|提示信息"})
            << body;
        // One connection only: the broken reply is not retried.
        EXPECT_EQ(server.connections(), 1) << body;
        EXPECT_EQ(controls.progress, "获取进度：0/0页") << body;
        EXPECT_EQ(end.kind, app::EndKind::NoReply);
    }
}

TEST_F(ReportSearchTest, HostileRepliesEndInTheUsualTexts) {
    // One page listing 10000 reports.
    std::string many = R"({"success":1,"totalpage":1,"total":10000,"data":[)";
    for (int i = 0; i < 10000; ++i)
        many += std::string(i ? "," : "") +
                R"({"skuName":"杯","created_time":"1526285832","operator":"1","skuId":"2"})";
    many += "]}";
    // Numbers beyond any integer or double range, and a null id.
    const std::string huge =
        R"({"success":1,"totalpage":1e400,"total":123456789012345678901234567890,"data":[)"
        R"({"skuName":12345678901234567890123,"created_time":99999999999999999999999,"operator":-1e308,"skuId":null}]})";
    // Page 1 has the wrong types for totalpage and data and adds no rows; page 4 has no success
    // and ends the search.
    maker.set_report_page_body(1, R"({"success":1,"totalpage":"x","total":3,"data":"not a list"})");
    maker.set_report_page_body(2, many);
    maker.set_report_page_body(3, huge);
    maker.set_report_page_body(4, R"({"code":0,"msg":"error"})");
    run();
    EXPECT_EQ(requested().size(), 4u);
    // 10000 rows from page 2 plus one from page 3; page 1 adds none.
    ASSERT_EQ(list.row_count(), 10001);
    EXPECT_EQ(cell(9999, 0), "10000");
    EXPECT_EQ(cell(10000, 0), "10001");
    EXPECT_EQ(cell(10000, 2), "");  // no date for a stamp that far out
    // Only the start of the progress label is fixed, since the total page count comes from 1e400.
    EXPECT_EQ(controls.progress.rfind("获取进度：3/", 0), 0u);
    EXPECT_EQ(messages(), kFinished);
}

}  // namespace
}  // namespace beanpod::reports
