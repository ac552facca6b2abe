// Applications for trials: the outcome table, the two requests against
// jdsim, the run's pacing and today's counts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hang_up_listener.h"
#include "raw_server.h"
#include "text/charset.h"
#include "trial_test_env.h"

namespace beanpod::trials {
namespace {

using ::testing::ElementsAre;
using testing::gbk;
using testing::TrialFixture;

TEST(TrialOutcome, FirstTextFoundDecidesAndEachOutcomeHasItsCodeAndCell) {
    const struct {
        const char* reply;
        ApplyOutcome outcome;
        const char* code;
        const char* cell;
    } cases[] = {
        {R"({"success":true,"message":"申请成功"})", ApplyOutcome::Applied, "applied", "申请成功"},
        {R"({"message":"您已重复申请"})", ApplyOutcome::AlreadyApplied, "already_applied",
         "重复申请"},
        {R"({"message":"请先登陆"})", ApplyOutcome::NotLoggedIn, "not_logged_in", "未登陆"},
        {R"({"message":"操作不要太快哦"})", ApplyOutcome::TooFast, "too_fast", "频繁操作"},
        {R"({"message":"活动已结束"})", ApplyOutcome::Refused, "refused", "申请失败"},
        {"", ApplyOutcome::Refused, "refused", "申请失败"},
        {R"({"message":"请先登陆 重复申请"})", ApplyOutcome::AlreadyApplied, "already_applied",
         "重复申请"},
        {R"({"message":"操作不要太快哦 申请成功"})", ApplyOutcome::Applied, "applied", "申请成功"},
    };
    for (const auto& c : cases) {
        const ApplyOutcome outcome = application_outcome(gbk(c.reply));
        EXPECT_EQ(outcome, c.outcome) << c.reply;
        EXPECT_EQ(outcome_code(outcome), c.code) << c.reply;
        EXPECT_EQ(outcome_text(outcome), gbk(c.cell)) << c.reply;
    }
    EXPECT_EQ(outcome_code(ApplyOutcome::NoReply), "no_reply");
    EXPECT_EQ(outcome_text(ApplyOutcome::NoReply), gbk("网络错误"));
    EXPECT_EQ(outcome_text(ApplyOutcome::Skipped), gbk("跳过申请"));
    EXPECT_FALSE(counts_for_the_day(ApplyOutcome::AlreadyApplied));
    EXPECT_FALSE(counts_for_the_day(ApplyOutcome::NoReply));
    EXPECT_TRUE(counts_for_the_day(ApplyOutcome::Refused));
}

class TrialApplicationTest : public TrialFixture {
protected:
    TrialApplicationTest() {
        trials.set_burst_limit(0, std::chrono::milliseconds(0));
        for (int i = 0; i < 4; ++i) {
            jdsim::SimTrial trial;
            trial.id = std::to_string(801 + i);
            trial.name = "t" + std::to_string(i);
            trial.sku = std::to_string(901 + i);
            trial.vendor = std::to_string(5001 + i);
            trials.add_trial(trial);
        }
        collect();
        notifier.clear();
    }
    void check_rows(std::initializer_list<int> rows) {
        for (int r : rows) table.set_checked(r, true);
    }
    std::vector<std::string> applied_ids() const {
        std::vector<std::string> out;
        for (const auto& a : trials.applications()) out.push_back(a.activity_id);
        return out;
    }
};

TEST_F(TrialApplicationTest, ApplyFollowsTheShopThenAppliesWithTheSessionCookies) {
    log_in("alice");
    const TrialEndpoints endpoints = TrialEndpoints::from(settings);

    EXPECT_EQ(apply_trial(endpoints, session, "801", "5001").outcome, ApplyOutcome::Applied);
    const Application again = apply_trial(endpoints, session, "801", "5001");
    EXPECT_EQ(again.outcome, ApplyOutcome::AlreadyApplied);
    EXPECT_NE(again.jd_text.find(gbk("重复申请")), Text::npos) << "JD's words kept as data";

    ASSERT_EQ(trials.follows().size(), 2u);
    EXPECT_EQ(trials.follows()[0].account, "alice");
    EXPECT_EQ(trials.follows()[0].vendor, "5001");
    EXPECT_EQ(trials.follows()[0].sys_name, settings.endpoint(settings::Role::JD_TRY));
    const auto follow = sim.requests_to(jdsim::TrialService::kFollowPath)[0];
    EXPECT_EQ(follow.query("_").size(), 13u);
    const auto applied = sim.requests_to(jdsim::TrialService::kApplyPath)[0];
    EXPECT_EQ(applied.query("activityId"), "801");
    EXPECT_EQ(applied.query("source"), "0");
    EXPECT_EQ(applied.cookie("thor"), "T");

    // Without a session JD asks for a login; a burst is refused; an ended
    // trial fails; a dead host is a network failure, not JD's answer.
    app::Session nobody;
    EXPECT_EQ(apply_trial(endpoints, nobody, "802", "5002").outcome, ApplyOutcome::NotLoggedIn);
    trials.set_burst_limit(1, std::chrono::minutes(1));
    EXPECT_EQ(apply_trial(endpoints, session, "803", "5003").outcome, ApplyOutcome::Applied);
    EXPECT_EQ(apply_trial(endpoints, session, "804", "5004").outcome, ApplyOutcome::TooFast);
    trials.set_burst_limit(0, std::chrono::milliseconds(0));
    EXPECT_EQ(apply_trial(endpoints, session, "999", "5004").outcome, ApplyOutcome::Refused);
    jdsim::HangUpListener dead;
    TrialEndpoints unreachable = endpoints;
    unreachable.trial = dead.host();
    EXPECT_EQ(apply_trial(unreachable, session, "801", "5001").outcome, ApplyOutcome::NoReply);
}

// JD takes the application but its reply breaks off: no answer, so the row
// reads "网络错误" and nothing is recorded or counted for the day (the next
// run asks JD again, which then says "重复申请" if it did take it).
TEST_F(TrialApplicationTest, AReplyThatBreaksOffReadsNetworkErrorAndIsNotCounted) {
    log_in("alice");
    // "申请成" of "申请成功", then the connection is gone.
    const std::string part = "{\"message\":\"" + text::gbk_to_utf8(gbk("申请成功")).substr(0, 9);
    jdsim::RawServer cut(jdsim::RawServer::Behaviour::Reply,
                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         "Content-Length: 200\r\n\r\n" +
                             part);
    // A raw server speaks plain HTTP, which an address asks for by its scheme.
    settings.set_endpoint(settings::Role::JD_TRY, "http://" + cut.host());
    check_rows({0});
    std::vector<ApplyOutcome> rows;
    context.apply_rows = [&rows](const app::RowEvent<ApplyOutcome>& event) {
        rows.push_back(event.outcome);
    };

    const app::RunEnd end = apply();

    ASSERT_FALSE(cut.received().empty());
    EXPECT_NE(cut.received().back().find("/migrate/apply?activityId=801"), std::string::npos);
    EXPECT_EQ(cell(0, TrialList::StateColumn), gbk("网络错误"));
    EXPECT_EQ(rows.front(), ApplyOutcome::NoReply);
    EXPECT_EQ(end.counts.no_reply, 1);
    EXPECT_EQ(end.counts.answered, 0);
    EXPECT_EQ(records.counts("alice", TrialRecords::today()).all, 0);
    EXPECT_FALSE(records.applied_before("alice", "801"));
}

TEST_F(TrialApplicationTest, CheckedRowsWaitThePauseExceptTheFirstRowOfTheList) {
    log_in("alice");
    check_rows({0, 2});
    controls.update([](TrialRunSettings& v) { v.delay_text = "6"; });
    // What row 3 shows while the run waits before it.
    Text shown_while_waiting;
    pause_hook = [this, &shown_while_waiting](long long) {
        shown_while_waiting = cell(2, TrialList::StateColumn);
        return true;
    };
    // The rows applied for are brought into view in turn, the skipped ones not.
    std::vector<int> shown_rows;
    table.set_listener([&](app::ListTable::Change change, int first, int, int) {
        if (change == app::ListTable::Change::ScrollTo) shown_rows.push_back(first);
    });

    std::vector<std::pair<long long, ApplyOutcome>> rows;
    context.apply_rows = [&rows](const app::RowEvent<ApplyOutcome>& event) {
        rows.emplace_back(event.row, event.outcome);
    };

    const app::RunEnd end = apply();

    EXPECT_THAT(shown_rows, ElementsAre(0, 2));
    EXPECT_THAT(pauses, ElementsAre(6));
    EXPECT_EQ(shown_while_waiting, gbk("等待6秒"));
    EXPECT_EQ(
        column(TrialList::StateColumn),
        (std::vector<Text>{gbk("申请成功"), gbk("跳过申请"), gbk("申请成功"), gbk("跳过申请")}));
    EXPECT_THAT(applied_ids(), ElementsAre("801", "803"));
    EXPECT_THAT(
        rows,
        ElementsAre(std::pair{1LL, ApplyOutcome::Applied}, std::pair{2LL, ApplyOutcome::Skipped},
                    std::pair{3LL, ApplyOutcome::Applied}, std::pair{4LL, ApplyOutcome::Skipped}));
    EXPECT_EQ(end.kind, app::EndKind::Finished);
    EXPECT_EQ(end.counts.tried, 2);
    EXPECT_EQ(end.counts.succeeded, 2);
    EXPECT_EQ(end.counts.skipped, 2);
    EXPECT_EQ(application_end_text(end), gbk("京东试用申请完成，请至网页端查看详情"));
    EXPECT_TRUE(messages().empty()) << "the view shows the end, not the routine";

    // Today's count of the account: two applications, both successful.
    const ApplicationCounts counts = records.counts("alice", TrialRecords::today());
    EXPECT_EQ(counts.all, 2);
    EXPECT_EQ(counts.succeeded, 2);
}

// Whatever the box holds when the run starts, no two applications are
// less than five seconds apart.
TEST_F(TrialApplicationTest, ThePauseIsNeverBelowFiveSeconds) {
    list.check_all(true);
    controls.update([](TrialRunSettings& v) { v.delay_text = "1"; });
    apply();
    EXPECT_THAT(pauses, ElementsAre(5, 5, 5));
    EXPECT_EQ(applied_ids().size(), 4u);
}

TEST_F(TrialApplicationTest, OnlyTheFourthRowCheckedStillWaits) {
    check_rows({3});
    EXPECT_EQ(apply().kind, app::EndKind::Finished);
    EXPECT_THAT(pauses, ElementsAre(5));
    // No session: JD's login prompt, and nothing counted for nobody.
    EXPECT_EQ(cell(3, TrialList::StateColumn), gbk("未登陆"));
}

TEST_F(TrialApplicationTest, RandomPausesAreWholeSecondsFromFiveToTen) {
    trials.add_trials(40, 2000);
    list.clear();
    collect();
    list.check_all(true);
    controls.update([](TrialRunSettings& v) {
        v.random_interval = true;
        v.delay_text = "60";
    });
    apply();
    ASSERT_EQ(pauses.size(), static_cast<std::size_t>(table.row_count() - 1));
    for (long long s : pauses) {
        EXPECT_GE(s, 5);
        EXPECT_LE(s, 10);
    }
}

TEST_F(TrialApplicationTest, AStopDuringTheWaitMakesNoFurtherApplication) {
    list.check_all(true);
    pause_hook = [this](long long) {
        session.task_running = false;
        return false;
    };
    const app::RunEnd end = apply();
    EXPECT_THAT(applied_ids(), ElementsAre("801"));
    EXPECT_EQ(cell(1, TrialList::StateColumn), gbk("等待申请"));
    EXPECT_EQ(end.kind, app::EndKind::Stopped);
    EXPECT_EQ(end.resume_at, 2);
    EXPECT_EQ(application_end_text(end), gbk("京东试用申请完成，请至网页端查看详情"));
}

TEST_F(TrialApplicationTest, EmptyListAsksForACollectionFirstAndNothingTickedDoesNothing) {
    check_rows({});
    app::RunEnd end = apply();
    EXPECT_EQ(end.kind, app::EndKind::NothingToDo);
    EXPECT_EQ(end.counts.skipped, 4);
    EXPECT_EQ(application_end_text(end), gbk("京东试用申请完成，请至网页端查看详情"));

    list.clear();
    end = apply();
    EXPECT_EQ(end.kind, app::EndKind::NothingToDo);
    EXPECT_EQ(application_end_text(end), gbk("请先获取试用商品再进行申请操作"));
    EXPECT_TRUE(sim.requests_to(jdsim::TrialService::kApplyPath).empty());
}

// A rerun (after a stop, or the next day's job) skips what JD took, a
// "重复申请" from JD is kept but not counted again, and the day's count is
// the account's store's, whichever process asks.
TEST_F(TrialApplicationTest, RerunSkipsWhatWasAppliedForAndTheDayCountHoldsAcrossProcesses) {
    log_in("alice");
    // 802 was applied for outside our records (the web page): JD says 重复申请.
    apply_trial(TrialEndpoints::from(settings), session, "802", "5002");
    check_rows({0, 1});
    app::RunEnd end = apply();
    EXPECT_EQ(column(TrialList::StateColumn)[1], gbk("重复申请"));
    EXPECT_EQ(end.counts.tried, 2);
    EXPECT_EQ(records.counts("alice", TrialRecords::today()).all, 1) << "重复申请 not counted";

    list.check_all(true);
    pauses.clear();
    end = apply();
    EXPECT_THAT(applied_ids(), ElementsAre("802", "801", "802", "803", "804"));
    EXPECT_EQ(end.counts.skipped, 2);
    EXPECT_EQ(end.counts.tried, 2);
    EXPECT_EQ(
        column(TrialList::StateColumn),
        (std::vector<Text>{gbk("重复申请"), gbk("重复申请"), gbk("申请成功"), gbk("申请成功")}));

    // Another process on the same store sees the same day, and its limit
    // ends a run as soon as it is reached.
    app::ShopStore other_store{(scratch.path() / "softinfo").string()};
    TrialRecords other{other_store};
    EXPECT_EQ(other.counts("alice", TrialRecords::today()).all, 3);
    EXPECT_EQ(other.counts("alice", TrialRecords::today()).succeeded, 3);
    EXPECT_TRUE(other.applied_before("alice", "803"));
    EXPECT_FALSE(other.applied_before("bob", "803"));

    trials.add_trials(4, 900);
    list.clear();
    collect();
    list.check_all(true);
    context.daily_limit = 5;
    end = apply();
    EXPECT_EQ(end.kind, app::EndKind::LimitReached);
    EXPECT_EQ(other.counts("alice", TrialRecords::today()).all, 5);
    EXPECT_EQ(column(TrialList::StateColumn)[6], gbk("等待申请"));
    EXPECT_EQ(end.resume_at, 7);
}

// JD stops answering mid-run: after the outage rule's count of trials in a
// row without a reply the run ends, resuming at the first of them.
TEST_F(TrialApplicationTest, AnOutageEndsTheRunAtTheFirstUnansweredRow) {
    log_in("alice");
    trials.add_trials(6, 900);
    list.clear();
    collect();
    list.check_all(true);
    // The first application is answered, then every reply breaks off.
    pause_hook = [&](long long) {
        sim.route("GET", jdsim::TrialService::kApplyPath,
                  [](const httplib::Request&, httplib::Response& res) {
                      res.set_content_provider(
                          200, "application/json",
                          [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                  });
        return true;
    };
    context.outage_limit = 3;
    const app::RunEnd end = apply();
    EXPECT_EQ(end.kind, app::EndKind::NoReply);
    EXPECT_EQ(end.resume_at, 2);
    EXPECT_EQ(end.counts.answered, 1);
    EXPECT_EQ(end.counts.no_reply, 3);
    EXPECT_EQ(application_end_text(end), gbk("网络连接失败，请检查网络后重试"));
    EXPECT_EQ(column(TrialList::StateColumn)[3], gbk("网络错误"));
    EXPECT_EQ(column(TrialList::StateColumn)[4], gbk("等待申请"));
    EXPECT_EQ(records.counts("alice", TrialRecords::today()).all, 1);
}

TEST_F(TrialApplicationTest, SelectAllThenInvertAndNeitherWhileATaskRuns) {
    press_select_all(context);
    EXPECT_EQ(controls.snapshot().select_all_caption, gbk("反选"));
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(table.checked(r));
    press_select_all(context);
    EXPECT_EQ(controls.snapshot().select_all_caption, gbk("全选"));
    for (int r = 0; r < 4; ++r) EXPECT_FALSE(table.checked(r));

    session.task_running = true;
    press_select_all(context);
    session.task_running = false;
    EXPECT_THAT(messages(), ElementsAre(gbk("当前有任务正在进行，请停止后再进行操作")));
    EXPECT_EQ(notifier.messages()[0].title, gbk("提示信息"));
    EXPECT_FALSE(table.checked(0));

    // A new collection starts on an empty list with "全选" back.
    press_select_all(context);
    trial_collection_plan(context).prepare();
    EXPECT_EQ(table.row_count(), 0);
    EXPECT_EQ(controls.snapshot().select_all_caption, gbk("全选"));
}

TEST_F(TrialApplicationTest, ApplyForRowNeedsALoginWritesTheOutcomeAndCountsIt) {
    EXPECT_EQ(row_application_refusal(session), gbk("请先使用京东账号登陆再进行操作"));
    EXPECT_FALSE(apply_for_row(context, 1));
    EXPECT_TRUE(sim.requests_to(jdsim::TrialService::kApplyPath).empty());
    EXPECT_EQ(cell(1, TrialList::StateColumn), gbk("等待申请"));

    log_in("bob");
    EXPECT_FALSE(row_application_refusal(session));
    EXPECT_EQ(apply_for_row(context, 1), ApplyOutcome::Applied);
    EXPECT_EQ(cell(1, TrialList::StateColumn), gbk("申请成功"));
    EXPECT_FALSE(apply_for_row(context, 7));
    EXPECT_EQ(records.counts("bob", TrialRecords::today()).all, 1);
    EXPECT_EQ(records.counts("alice", TrialRecords::today()).all, 0);
}

}  // namespace
}  // namespace beanpod::trials
