// Applications for trials: the outcome table, the two requests against
// jdsim, the run's pacing and today's counts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hang_up_listener.h"
#include "trial_test_env.h"

namespace beanpod::trials {
namespace {

using ::testing::ElementsAre;
using testing::gbk;
using testing::TrialFixture;

TEST(TrialOutcome, FirstTextFoundDecides) {
    const struct {
        const char* reply;
        const char* outcome;
    } cases[] = {
        {R"({"success":true,"message":"申请成功"})", "申请成功"},
        {R"({"message":"您已重复申请"})", "重复申请"},
        {R"({"message":"请先登陆"})", "未登陆"},
        {R"({"message":"操作不要太快哦"})", "频繁操作"},
        {R"({"message":"活动已结束"})", "申请失败"},
        {"", "申请失败"},
        {R"({"message":"请先登陆 重复申请"})", "重复申请"},
        {R"({"message":"操作不要太快哦 申请成功"})", "申请成功"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(application_outcome(gbk(c.reply)), gbk(c.outcome)) << c.reply;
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

    EXPECT_EQ(apply_trial(endpoints, session, "801", "5001").outcome, gbk("申请成功"));
    EXPECT_EQ(apply_trial(endpoints, session, "801", "5001").outcome, gbk("重复申请"));

    ASSERT_EQ(trials.follows().size(), 2u);
    EXPECT_EQ(trials.follows()[0].account, "alice");
    EXPECT_EQ(trials.follows()[0].vendor, "5001");
    EXPECT_EQ(trials.follows()[0].sys_name, settings.endpoint(app::Role::JD_TRY));
    const auto follow = sim.requests_to(jdsim::TrialService::kFollowPath)[0];
    EXPECT_EQ(follow.query("_").size(), 13u);
    const auto applied = sim.requests_to(jdsim::TrialService::kApplyPath)[0];
    EXPECT_EQ(applied.query("activityId"), "801");
    EXPECT_EQ(applied.query("source"), "0");
    EXPECT_EQ(applied.cookie("thor"), "T");

    // Without a session JD asks for a login; a burst is refused; an ended
    // trial fails; a dead host is a network failure, not JD's answer.
    app::Session nobody;
    EXPECT_EQ(apply_trial(endpoints, nobody, "802", "5002").outcome, gbk("未登陆"));
    trials.set_burst_limit(1, std::chrono::minutes(1));
    EXPECT_EQ(apply_trial(endpoints, session, "803", "5003").outcome, gbk("申请成功"));
    EXPECT_EQ(apply_trial(endpoints, session, "804", "5004").outcome, gbk("频繁操作"));
    trials.set_burst_limit(0, std::chrono::milliseconds(0));
    EXPECT_EQ(apply_trial(endpoints, session, "999", "5004").outcome, gbk("申请失败"));
    jdsim::HangUpListener dead;
    TrialEndpoints unreachable = endpoints;
    unreachable.trial = dead.host();
    const Application lost = apply_trial(unreachable, session, "801", "5001");
    EXPECT_FALSE(lost.answered);
    EXPECT_EQ(lost.outcome, gbk("网络错误"));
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

    apply();

    EXPECT_THAT(shown_rows, ElementsAre(0, 2));
    EXPECT_THAT(pauses, ElementsAre(6));
    EXPECT_EQ(shown_while_waiting, gbk("等待6秒"));
    EXPECT_EQ(
        column(TrialList::StateColumn),
        (std::vector<Text>{gbk("申请成功"), gbk("跳过申请"), gbk("申请成功"), gbk("跳过申请")}));
    EXPECT_THAT(applied_ids(), ElementsAre("801", "803"));
    EXPECT_THAT(messages(), ElementsAre(gbk("京东试用申请完成，请至网页端查看详情")));
    EXPECT_EQ(controls.snapshot().apply_caption, gbk("开始申请"));
    EXPECT_FALSE(session.task_running);

    // Today's count of the account: two applications, both successful.
    const ApplicationCounts counts = log.counts("alice", TrialLog::today());
    EXPECT_EQ(counts.all, 2);
    EXPECT_EQ(counts.succeeded, 2);
}

TEST_F(TrialApplicationTest, OnlyTheFourthRowCheckedStillWaits) {
    check_rows({3});
    apply();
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
    apply();
    EXPECT_THAT(applied_ids(), ElementsAre("801"));
    EXPECT_EQ(cell(1, TrialList::StateColumn), gbk("等待申请"));
    EXPECT_THAT(messages(), ElementsAre(gbk("京东试用申请完成，请至网页端查看详情")));
}

TEST_F(TrialApplicationTest, EmptyListAsksForACollectionFirst) {
    list.clear();
    apply();
    EXPECT_THAT(messages(), ElementsAre(gbk("请先获取试用商品再进行申请操作")));
    EXPECT_EQ(controls.snapshot().apply_caption, gbk("开始申请"));
    EXPECT_TRUE(sim.requests_to(jdsim::TrialService::kApplyPath).empty());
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

TEST_F(TrialApplicationTest, ApplyForRowWritesTheOutcomeAndCountsIt) {
    log_in("bob");
    EXPECT_TRUE(apply_for_row(context, 1));
    EXPECT_EQ(cell(1, TrialList::StateColumn), gbk("申请成功"));
    EXPECT_FALSE(apply_for_row(context, 7));
    EXPECT_EQ(log.counts("bob", TrialLog::today()).all, 1);
    EXPECT_EQ(log.counts("alice", TrialLog::today()).all, 0);
}

}  // namespace
}  // namespace beanpod::trials
