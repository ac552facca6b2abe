// The task rule with tasks of the test's own: start and stop, the login
// test, the busy messages, the three outcomes of the session check, presses
// during the check, and one task at a time.

#include "app/task_rule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "recording_notifier.h"
#include "scratch_dir.h"
#include "text/charset.h"
#include "wait_until.h"

namespace beanpod::app {
namespace {

// Converts a UTF-8 literal into the program's Text encoding. Every expected caption, message and
// title in these tests goes through it, so comparisons are made byte for byte with what the rule
// produces.
Text gbk(std::string_view utf8) { return text::utf8_to_gbk(utf8); }

// A task that works item by item until it is stopped, and holds its last
// item while asked to.
struct ItemTask {
    // Set by the fixture constructor before any press. run() dereferences it without a check, so a
    // task built elsewhere must set it first, as the busy-message test does for its report task.
    AppContext* context = nullptr;
    // Counts loop passes. Tests poll it with wait_until to know that the task thread is really
    // working, not just started.
    std::atomic<int> items{0};
    beanpod::testing::Hold last_item{
        false};  // keeps the item in hand going after a stop while held
    // Loops while the session's task_running flag is set, with a 2-unit runner delay per item so a
    // stop is noticed between items. After the loop it blocks on last_item, so a held task keeps
    // the runner busy after its stop.
    void run() {
        while (context->session.task_running) {
            ++items;
            context->tasks.delay(2);
        }
        // While last_item is held, the thread outlives the cleared flag. This is how the tests
        // model a stopped task that is still finishing its item.
        last_item.wait();
    }
};

// A task's button: the captions the rule shows, in order.
struct Button {
    // Guards captions for caption() and the sink. Tests read or clear captions directly only
    // before a press or after idle() has returned.
    std::mutex mutex;
    std::vector<Text> captions;
    // Returns the latest caption, or an empty Text when the rule has never shown one. Tests
    // compare that empty case against gbk("") for untouched buttons.
    Text caption() {
        std::lock_guard lock(mutex);
        return captions.empty() ? Text() : captions.back();
    }
    // The sink captures this, so the Button must outlive any rule given it. The fixture declares
    // its buttons before its rules, so the rules are destroyed first.
    TaskRule::CaptionSink sink() {
        return [this](const Text& c) {
            std::lock_guard lock(mutex);
            captions.push_back(c);
        };
    }
};

class TaskRuleTest : public ::testing::Test {
protected:
    // Points both item tasks at the shared context. check_session reads check_outcome_ at call
    // time, so a test can change the outcome before each press. logout counts its calls and clears
    // logged_in, which the session-check test checks after an expired session.
    TaskRuleTest() {
        gift_.context = trial_.context = context_.get();
        hooks_.check_session = [this] { return check_outcome_; };
        hooks_.logout = [this] {
            ++logouts_;
            context_->session.logged_in = false;
        };
    }

    // Builds a plan around an ItemTask. prepare counts calls, so tests see whether a press got
    // past every check. routine runs the task on the runner's thread and returns a default RunEnd.
    // The task is captured by reference and must outlive the rule.
    TaskPlan plan(const char* idle, const char* running, bool needs_login, ItemTask& task) {
        TaskPlan s;
        s.idle_caption = gbk(idle);
        s.running_caption = gbk(running);
        s.needs_login = needs_login;
        s.prepare = [this] { ++prepared_; };
        s.routine = [&task] {
            task.run();
            return RunEnd{};
        };
        return s;
    }

    // Waits up to 10 seconds for the runner to have no task. It returns false on a time-out, which
    // the tests assert against.
    bool idle() { return context_->tasks.wait(std::chrono::seconds(10)); }
    // Precondition: at least one message has been recorded; back() on an empty list is undefined.
    testing::Message last() { return notifier_.messages().back(); }

    testing::ScratchDir scratch_;
    testing::RecordingNotifier notifier_;
    // Declared after scratch_ and notifier_, which it needs at construction. It is held by
    // pointer, so the item tasks and plans keep a stable address.
    std::unique_ptr<AppContext> context_ = std::make_unique<AppContext>(
        notifier_, (scratch_.path() / "config.ini").string(), (scratch_.path() / "data").string());
    SessionHooks hooks_;
    // Starts as Valid, so tests that never set it pass the session check.
    SessionCheck check_outcome_ = SessionCheck::Valid;
    int logouts_ = 0;
    int prepared_ = 0;
    ItemTask gift_, trial_;
    Button gift_button_, trial_button_;
    // The rules come last among the members, so they are built after the context, hooks, tasks and
    // buttons they refer to. The gift plan needs a login; the trial plan does not.
    TaskRule gift_rule_{*context_, hooks_, plan("开始领取", "停止领取", true, gift_),
                        gift_button_.sink()};
    TaskRule trial_rule_{*context_, hooks_, plan("开始获取", "停止获取", false, trial_),
                         trial_button_.sink()};
};

TEST_F(TaskRuleTest, PressStartsAndPressAgainStops) {
    // The first press starts the task. The running caption, the flag and one prepare call are all
    // visible as soon as press_and_check returns.
    trial_rule_.press_and_check();
    EXPECT_EQ(trial_button_.caption(), gbk("停止获取"));
    EXPECT_TRUE(trial_rule_.running());
    EXPECT_TRUE(context_->session.task_running);
    EXPECT_EQ(prepared_, 1);
    // Two items prove that the thread loops, not merely that it started.
    ASSERT_TRUE(beanpod::testing::wait_until([&] { return trial_.items >= 2; }));

    // The second press clears the flag and shows the idle caption at once, before the thread has
    // ended.
    trial_rule_.press_and_check();
    EXPECT_EQ(trial_button_.caption(), gbk("开始获取")) << "the idle caption comes back at once";
    EXPECT_FALSE(context_->session.task_running);
    ASSERT_TRUE(idle());
    // Only the start caption and the stop caption were recorded. The run's own end after a stop
    // pushes no third caption.
    EXPECT_EQ(trial_button_.captions.size(), 2u)
        << "the stopped run's end leaves the caption alone";
    EXPECT_TRUE(notifier_.messages().empty());
}

// This routine returns straight away without any stop. The rule itself must then restore the idle
// caption and drop running().
TEST_F(TaskRuleTest, RunThatEndsByItselfGivesTheIdleCaptionBack) {
    std::atomic<int> done{0};
    Button button;
    // A bare plan: only the captions and the routine are set, and the others keep the TaskPlan
    // defaults.
    TaskPlan s;
    s.idle_caption = gbk("开始申请");
    s.running_caption = gbk("停止申请");
    s.routine = [&] {
        ++done;
        return RunEnd{};
    };
    TaskRule rule(*context_, hooks_, s, button.sink());
    rule.press_and_check();
    ASSERT_TRUE(idle());
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(button.caption(), gbk("开始申请"));
    EXPECT_FALSE(rule.running());
    EXPECT_FALSE(context_->session.task_running);
}

TEST_F(TaskRuleTest, LoginIsTestedFirstEvenWhileTheTaskRuns) {
    // Logged out: the press only shows the login notice. No caption is shown and the runner stays
    // idle.
    gift_rule_.press_and_check();
    EXPECT_EQ(last().text, gbk("请先登陆京东账号"));
    EXPECT_EQ(last().title, gbk("提示信息"));
    EXPECT_TRUE(gift_button_.captions.empty());
    EXPECT_FALSE(context_->tasks.busy());

    context_->session.logged_in = true;
    gift_rule_.press_and_check();
    EXPECT_EQ(gift_button_.caption(), gbk("停止领取"));
    // Logging out while the gift task runs. The next press is refused by the login test, so it
    // never reaches the stop.
    context_->session.logged_in = false;
    gift_rule_.press_and_check();
    EXPECT_EQ(last().text, gbk("请先登陆京东账号"));
    EXPECT_EQ(gift_button_.caption(), gbk("停止领取")) << "refused before the stop request";
    EXPECT_TRUE(context_->session.task_running);
    // The refused press left the task running, so the test stops it directly and waits for it to
    // end.
    context_->tasks.request_stop();
    EXPECT_TRUE(idle());
}

// JD's verdict against no verdict at all: only JD saying the session is
// invalid logs out; with no reply the user hears that the network failed.
TEST_F(TaskRuleTest, SessionCheckOutcomes) {
    // One row per session-check outcome: the notice expected (empty for none), the logout count,
    // and whether the task starts.
    const struct {
        SessionCheck outcome;
        const char* message;  // empty: none
        int logouts;
        bool started;
    } cases[] = {
        {SessionCheck::Valid, "", 0, true},
        {SessionCheck::Expired, "登陆信息已过期，请重新登陆", 1, false},
        {SessionCheck::NoReply, "网络连接失败，请检查网络后重试", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case restores the login and clears the notices and counters, because the Expired
        // case logs out through the hook.
        context_->session.logged_in = true;
        notifier_.clear();
        logouts_ = prepared_ = 0;
        check_outcome_ = c.outcome;
        gift_rule_.press_and_check();
        EXPECT_EQ(gift_rule_.running(), c.started);
        EXPECT_EQ(prepared_, c.started ? 1 : 0);
        EXPECT_EQ(logouts_, c.logouts);
        EXPECT_EQ(context_->session.logged_in, c.logouts == 0);
        // An empty message string in a row means that no notice may appear.
        if (*c.message) {
            ASSERT_EQ(notifier_.messages().size(), 1u);
            EXPECT_EQ(last().text, gbk(c.message));
            EXPECT_EQ(last().title, gbk("提示信息"));
        } else {
            EXPECT_TRUE(notifier_.messages().empty());
        }
        // Only a started task needs the stop press. idle() then waits for its thread in every
        // case.
        if (c.started) gift_rule_.press_and_check();  // stop
        ASSERT_TRUE(idle());
        // Refused presses never show a caption, so caption() gives the empty Text.
        EXPECT_EQ(gift_button_.caption(), c.started ? gbk("开始领取") : Text());
        gift_button_.captions.clear();
    }
}

TEST_F(TaskRuleTest, PressesDuringTheSessionCheckAreIgnored) {
    context_->session.logged_in = true;
    // press() does the checks up to the session check and hands that step to the caller. The rule
    // stays in its checking state until finish_press.
    ASSERT_EQ(gift_rule_.press(), TaskRule::Step::CheckSession);
    EXPECT_TRUE(gift_rule_.checking_session());
    // A second press during the check returns Done without a caption or a start.
    EXPECT_EQ(gift_rule_.press(), TaskRule::Step::Done);
    EXPECT_TRUE(gift_button_.captions.empty());
    // The check runs wherever the caller puts it; a worker thread here.
    SessionCheck outcome = SessionCheck::NoReply;
    // outcome is overwritten by the thread before join returns. The Valid hook outcome then lets
    // finish_press start the task.
    std::thread([&] { outcome = gift_rule_.check_session(); }).join();
    gift_rule_.finish_press(outcome);
    EXPECT_FALSE(gift_rule_.checking_session());
    EXPECT_EQ(gift_button_.caption(), gbk("停止领取"));
    context_->tasks.request_stop();
    EXPECT_TRUE(idle());
}

TEST_F(TaskRuleTest, BusyMessagesWhileAnotherTaskRuns) {
    // logged_in is set so the gift rule passes its login test and the refusal comes from the busy
    // check.
    context_->session.logged_in = true;
    trial_rule_.press_and_check();
    ItemTask report;
    report.context = context_.get();
    TaskPlan report_plan = plan("开始采集", "停止采集", false, report);
    // The report plan sets its own busy text and title; the gift plan keeps the defaults. The two
    // rows below expect different notices for the two plans.
    report_plan.busy_text = task_texts::kBusyReport;
    report_plan.busy_title = task_texts::kNoticeTitle;
    Button report_button;
    TaskRule report_rule(*context_, hooks_, report_plan, report_button.sink());
    const struct {
        TaskRule* rule;
        Button* button;
        const char* text;
        const char* title;
    } cases[] = {
        {&gift_rule_, &gift_button_, "当前有任务正在进行，请停止后再继续", "信息框"},
        {&report_rule, &report_button, "当前有任务进在进行，请先停止后再进行操作", "提示信息"},
    };
    for (const auto& c : cases) {
        c.rule->press_and_check();
        EXPECT_EQ(last().text, gbk(c.text));
        EXPECT_EQ(last().title, gbk(c.title));
        EXPECT_TRUE(c.button->captions.empty());
        EXPECT_FALSE(c.rule->running());
    }
    // The refused presses leave the running trial task alone; pressing its own button still stops
    // it.
    EXPECT_TRUE(trial_rule_.running()) << "the running task is not affected";
    trial_rule_.press_and_check();
    EXPECT_TRUE(idle());
}

TEST_F(TaskRuleTest, StoppedTaskFinishingItsItemStillBlocksTheNext) {
    // Holding the last item keeps the thread alive after the stop, so the runner stays busy with
    // the flag cleared.
    trial_.last_item.hold();
    trial_rule_.press_and_check();
    ASSERT_TRUE(beanpod::testing::wait_until([&] { return trial_.items >= 1; }));
    trial_rule_.press_and_check();  // stop; the item in hand goes on
    EXPECT_FALSE(context_->session.task_running);
    // The flag is clear but the runner is busy, so even the same rule is refused with the busy
    // notice.
    trial_rule_.press_and_check();
    EXPECT_EQ(last().text, gbk("当前有任务正在进行，请停止后再继续"))
        << "not even the same task restarts early";
    EXPECT_FALSE(trial_rule_.running());

    // Only after the release and a full idle() may the same task start again.
    trial_.last_item.release();
    ASSERT_TRUE(idle());
    trial_rule_.press_and_check();
    EXPECT_TRUE(trial_rule_.running());
    trial_rule_.press_and_check();
    EXPECT_TRUE(idle());
}

// Press sequences on two task buttons, A (the gift run) and B (the trial
// collection), each with a task that works until stopped and then holds its
// end until let go. After every step: both captions, the busy message or
// none, whether A's run is asked to keep going, and whether a task is busy.
TEST_F(TaskRuleTest, PressSequences) {
    // PressA and PressB hold the task's last item before pressing, so any task they start stays
    // busy after its stop. WorkA waits for new items. EndA and EndB release the hold and wait
    // until idle.
    enum Step { PressA, PressB, WorkA, EndA, EndB };
    struct After {
        Step step;
        const char* caption_a;
        const char* caption_b;
        bool busy_message;
        bool keep_going;
        bool busy;
    };
    struct Case {
        const char* name;
        std::vector<After> steps;
    };
    const Case cases[] = {
        {"start", {{PressA, "停止领取", "", false, true, true}}},
        {"start, stop",
         {{PressA, "停止领取", "", false, true, true},
          {WorkA, "停止领取", "", false, true, true},
          {PressA, "开始领取", "", false, false, true},
          {EndA, "开始领取", "", false, false, false}}},
        {"stop right after start: the run never undoes it",
         {{PressA, "停止领取", "", false, true, true},
          {PressA, "开始领取", "", false, false, true},
          {EndA, "开始领取", "", false, false, false}}},
        {"start while another runs",
         {{PressB, "", "停止获取", false, true, true},
          {PressA, "", "停止获取", true, true, true},
          {PressB, "", "开始获取", false, false, true},
          {EndB, "", "开始获取", false, false, false}}},
        {"start while a stopped one finishes",
         {{PressA, "停止领取", "", false, true, true},
          {PressA, "开始领取", "", false, false, true},
          {PressB, "开始领取", "", true, false, true},
          {PressA, "开始领取", "", true, false, true},
          {EndA, "开始领取", "", false, false, false},
          {PressB, "开始领取", "停止获取", false, true, true},
          {PressB, "开始领取", "开始获取", false, false, true},
          {EndB, "开始领取", "开始获取", false, false, false}}},
    };
    // The gift task needs a login; the trial task does not.
    context_->session.logged_in = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no captions. The previous case ended idle, so no sink call can
        // race these clears.
        gift_button_.captions.clear();
        trial_button_.captions.clear();
        int step_number = 0;
        for (const After& after : c.steps) {
            SCOPED_TRACE(++step_number);
            notifier_.clear();
            switch (after.step) {
                case PressA:
                    gift_.last_item.hold();
                    gift_rule_.press_and_check();
                    break;
                case PressB:
                    trial_.last_item.hold();
                    trial_rule_.press_and_check();
                    break;
                case WorkA: {
                    // Reads the count before waiting, so the wait needs items made after this
                    // step.
                    const int before = gift_.items;
                    ASSERT_TRUE(beanpod::testing::wait_until([&] { return gift_.items > before; }));
                    break;
                }
                case EndA:
                    gift_.last_item.release();
                    ASSERT_TRUE(idle());
                    break;
                case EndB:
                    trial_.last_item.release();
                    ASSERT_TRUE(idle());
                    break;
            }
            // An empty expected caption means the rule has never shown one on that button.
            EXPECT_EQ(gift_button_.caption(), gbk(after.caption_a));
            EXPECT_EQ(trial_button_.caption(), gbk(after.caption_b));
            EXPECT_EQ(!notifier_.messages().empty(), after.busy_message);
            if (after.busy_message) {
                EXPECT_EQ(last().text, gbk("当前有任务正在进行，请停止后再继续"));
            }
            // keep_going mirrors task_running: whether A's run is still asked to continue. busy is
            // whether the runner still has a thread.
            EXPECT_EQ(context_->session.task_running.load(), after.keep_going);
            EXPECT_EQ(context_->tasks.busy(), after.busy);
        }
        // Cleanup for cases that end with a task running, such as "start". It stops it, releases
        // both holds and waits, so the next case starts idle.
        context_->tasks.request_stop();
        gift_.last_item.release();
        trial_.last_item.release();
        ASSERT_TRUE(idle());
    }
}

}  // namespace
}  // namespace beanpod::app
