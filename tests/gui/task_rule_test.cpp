// The task rule with tasks of the test's own: start and stop, the login test,
// the busy messages, the session check, one task at a time, closing the
// window while a task runs, and delay_pumping.

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "delay_pumping.h"
#include "gbk_text.h"
#include "gui_gate.h"
#include "gui_test_support.h"
#include "task_button.h"

namespace beanpod::gui {
namespace {

using testing::GuiTest;
using testing::wait_until;

// Fills a TaskSetup with plain QString captions and stores the void routine as is, which may be
// empty.
TaskSetup simple_spec(const QString& idle, const QString& running,
                     std::function<void()> routine = {}) {
    TaskSetup setup;
    setup.idle_caption = idle;
    setup.running_caption = running;
    setup.routine = std::move(routine);
    return setup;
}

// A task that works item by item until it is stopped; counts how many of its
// kind run at once across all instances.
struct ItemTask {
    app::AppContext* context = nullptr;
    std::atomic<int> items{0};
    std::atomic<int>* active = nullptr;
    std::atomic<int>* most_active = nullptr;
    // Polled by run() after its loop ends, so setting it keeps the task busy after a stop.
    std::atomic<bool> hold_last_item{false};  // keeps the item in hand going after a stop

    void run() {
        const int now = ++*active;
        int seen = most_active->load();
        while (now > seen && !most_active->compare_exchange_weak(seen, now)) {
        }
        while (context->session.task_running) {
            ++items;
            context->tasks.delay(5);
        }
        while (hold_last_item) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // active drops only after the hold ends, so a stopped task still finishing its item is
        // counted in most_active.
        --*active;
    }
};

// Adds three task buttons to a shown window. gift needs login; trial and report do not. Only
// report has its own busy text and title. All three share the active and most_active counters, and
// each start increments prepared_.
class TaskRuleTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        make_window();
        window_->show();
        gift_.context = trial_.context = report_.context = context_.get();
        for (ItemTask* t : {&gift_, &trial_, &report_}) {
            t->active = &active_;
            t->most_active = &most_active_;
        }
        gift_button_ = add_button(gift_, "开始领取", "停止领取", true, {}, {});
        trial_button_ = add_button(trial_, "开始获取", "停止获取", false, {}, {});
        report_button_ =
            add_button(report_, "开始采集", "停止采集", false, busy_text_report(), notice_title());
    }

    // Empty busy text and title leave the defaults in place, which
    // BusyMessagesWhileAnotherTaskRuns shows for gift.
    QPushButton* add_button(ItemTask& task, const QString& idle, const QString& running,
                            bool needs_login, const QString& busy_text, const QString& busy_title) {
        auto* button = new QPushButton(idle, window_.get());
        TaskSetup setup;
        setup.idle_caption = idle;
        setup.running_caption = running;
        setup.needs_login = needs_login;
        setup.busy_text = busy_text;
        setup.busy_title = busy_title;
        setup.prepare = [this] { ++prepared_; };
        setup.routine = [&task] { task.run(); };
        new TaskButton(button, *context_, window_->session_hooks(), setup);
        return button;
    }

    // Marks the session logged in and stubs the validity check to return session_valid. The stub
    // records which thread ran it, and the logout stub counts calls and clears the flag.
    void log_in(bool session_valid) {
        context_->session.logged_in = true;
        window_->session_hooks().session_valid = [this, session_valid] {
            checked_off_gui_thread_ =
                QThread::currentThread() != QApplication::instance()->thread();
            return session_valid;
        };
        window_->session_hooks().logout = [this] {
            ++logouts_;
            context_->session.logged_in = false;
        };
    }

    bool idle() {
        return wait_until([&] { return !context_->tasks.busy(); });
    }

    MessageBox::Shown last() { return MessageBox::last_shown(); }

    ItemTask gift_, trial_, report_;
    std::atomic<int> active_{0};
    std::atomic<int> most_active_{0};
    QPushButton* gift_button_ = nullptr;
    QPushButton* trial_button_ = nullptr;
    QPushButton* report_button_ = nullptr;
    int prepared_ = 0;
    int logouts_ = 0;
    std::atomic<bool> checked_off_gui_thread_{false};
};

TEST_F(TaskRuleTest, PressStartsAndPressAgainStops) {
    QTest::mouseClick(trial_button_, Qt::LeftButton);
    EXPECT_EQ(trial_button_->text(), "停止获取");
    EXPECT_TRUE(context_->session.task_running);
    EXPECT_EQ(prepared_, 1);
    ASSERT_TRUE(wait_until([&] { return trial_.items > 2; }));

    QTest::mouseClick(trial_button_, Qt::LeftButton);
    EXPECT_EQ(trial_button_->text(), "开始获取") << "the idle caption comes back at once";
    EXPECT_FALSE(context_->session.task_running);
    ASSERT_TRUE(idle());
    QApplication::processEvents();
    EXPECT_EQ(trial_button_->text(), "开始获取");
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(TaskRuleTest, TaskThatEndsByItselfGivesTheIdleCaptionBack) {
    auto* button = new QPushButton("开始申请", window_.get());
    std::atomic<int> done{0};
    new TaskButton(button, *context_, window_->session_hooks(),
                   simple_spec("开始申请", "停止申请", [&] { ++done; }));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return button->text() == "开始申请"; }));
    EXPECT_EQ(done.load(), 1);
    EXPECT_FALSE(context_->session.task_running);
}

// While logged out, gift is refused before anything starts. While gift is running, logging out
// makes the next press show the login refusal instead of stopping, so the login test comes before
// the stop.
TEST_F(TaskRuleTest, LoginIsTestedFirstEvenWhileTheTaskRuns) {
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    EXPECT_EQ(last().text, "请先登陆京东账号");
    EXPECT_EQ(last().title, "提示信息");
    EXPECT_EQ(gift_button_->text(), "开始领取");
    EXPECT_FALSE(context_->tasks.busy());

    log_in(true);
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return gift_.items > 0; }));
    EXPECT_TRUE(checked_off_gui_thread_)
        << "the session check is a request: never on the GUI thread";
    // Clears the flag directly, without calling the logout stub, so logouts_ is not touched.
    context_->session.logged_in = false;
    MessageBox::clear_shown();
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    EXPECT_EQ(last().text, "请先登陆京东账号");
    EXPECT_EQ(gift_button_->text(), "停止领取") << "refused before the stop request";
    EXPECT_TRUE(context_->session.task_running);
    context_->tasks.request_stop();
    EXPECT_TRUE(idle());
}

// An invalid session shows the expiry notice and logs out once. Neither prepare nor the routine
// runs.
TEST_F(TaskRuleTest, ExpiredSessionShowsItsMessageAndLogsOut) {
    log_in(false);
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    // Polled because the check and the logout it triggers come after the click returns.
    ASSERT_TRUE(wait_until([&] { return logouts_ == 1; }));
    EXPECT_EQ(last().text, "登陆信息已过期，请重新登陆");
    EXPECT_EQ(last().title, "提示信息");
    EXPECT_EQ(gift_button_->text(), "开始领取");
    EXPECT_EQ(gift_.items.load(), 0);
    EXPECT_EQ(prepared_, 0);
    EXPECT_FALSE(context_->session.task_running);
}

TEST_F(TaskRuleTest, PressesDuringTheSessionCheckAreIgnored) {
    context_->session.logged_in = true;
    std::atomic<bool> release{false};
    std::atomic<int> checks{0};
    window_->session_hooks().session_valid = [&] {
        ++checks;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    };
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    EXPECT_EQ(gift_button_->text(), "开始领取") << "the window answered while the check waits";
    release = true;
    ASSERT_TRUE(wait_until([&] { return gift_.items > 0; }));
    EXPECT_EQ(checks.load(), 1);
    EXPECT_EQ(gift_button_->text(), "停止领取");
    context_->tasks.request_stop();
    EXPECT_TRUE(idle());
}

// While trial runs, gift shows the default busy text and title, and report shows its own. Neither
// caption changes, trial keeps running, and at most one task was ever active.
TEST_F(TaskRuleTest, BusyMessagesWhileAnotherTaskRuns) {
    log_in(true);
    QTest::mouseClick(trial_button_, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return trial_.items > 0; }));
    struct Case {
        QPushButton* button;
        const char* text;
        const char* title;
    };
    for (const Case& c :
         {Case{gift_button_, "当前有任务正在进行，请停止后再继续", "信息框"},
          Case{report_button_, "当前有任务进在进行，请先停止后再进行操作", "提示信息"}}) {
        MessageBox::clear_shown();
        const QString idle_caption = c.button->text();
        QTest::mouseClick(c.button, Qt::LeftButton);
        // Polled, as a button that needs login may refuse only after its off-thread check.
        EXPECT_TRUE(wait_until([&] { return !MessageBox::shown().empty(); }));
        EXPECT_EQ(last().text, c.text);
        EXPECT_EQ(last().title, c.title);
        EXPECT_EQ(c.button->text(), idle_caption);
    }
    EXPECT_EQ(trial_button_->text(), "停止获取") << "the running task is not affected";
    EXPECT_TRUE(context_->session.task_running);
    QTest::mouseClick(trial_button_, Qt::LeftButton);
    EXPECT_TRUE(idle());
    EXPECT_EQ(most_active_.load(), 1);
}

// A stopped trial that is still finishing its item keeps the runner busy. report and trial itself
// are both refused until the hold ends. After that, report starts, and most_active shows no
// overlap.
TEST_F(TaskRuleTest, StoppedTaskFinishingItsItemStillBlocksTheNext) {
    trial_.hold_last_item = true;
    QTest::mouseClick(trial_button_, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return trial_.items > 0; }));
    QTest::mouseClick(trial_button_, Qt::LeftButton);  // stop; the item in hand goes on
    EXPECT_FALSE(context_->session.task_running);

    QTest::mouseClick(report_button_, Qt::LeftButton);
    // report does not need login, so its refusal is already shown when the click returns.
    EXPECT_EQ(last().text, "当前有任务进在进行，请先停止后再进行操作");
    EXPECT_EQ(report_button_->text(), "开始采集");
    QTest::mouseClick(trial_button_, Qt::LeftButton);
    EXPECT_EQ(last().text, "当前有任务正在进行，请停止后再继续")
        << "not even the same task restarts early";

    trial_.hold_last_item = false;
    ASSERT_TRUE(idle());
    QTest::mouseClick(report_button_, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return report_.items > 0; }));
    QTest::mouseClick(report_button_, Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(most_active_.load(), 1) << "two tasks never ran at once";
}

TEST_F(TaskRuleTest, TaskMessagesAreShownOnTheGuiThreadWithTheirTitles) {
    auto* button = new QPushButton("开始申请", window_.get());
    std::atomic<bool> answer{false};
    TaskSetup setup = simple_spec("开始申请", "停止申请");
    setup.routine = [&] {
        context_->notifier.message(to_gbk("领取完毕，请刷新京豆数据"), to_gbk("提示信息"));
        context_->notifier.message(to_gbk("没有标题"), "");
        answer = context_->notifier.ask_yes_no(to_gbk("继续吗？"), to_gbk("提示信息"));
    };
    new TaskButton(button, *context_, window_->session_hooks(), setup);
    MessageBox::set_next_answer(true);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(idle());
    const auto shown = MessageBox::shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "领取完毕，请刷新京豆数据");
    EXPECT_EQ(shown[0].title, "提示信息");
    EXPECT_EQ(shown[1].title, "信息：");
    EXPECT_TRUE(shown[2].question);
    EXPECT_TRUE(answer.load());
}

// With the item held, close() returns with task_running cleared while the runner is still busy.
TEST_F(TaskRuleTest, ClosingTheWindowStopsTheTaskWithoutWaitingForIt) {
    trial_.hold_last_item = true;
    QTest::mouseClick(trial_button_, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return trial_.items > 0; }));
    window_->close();  // returns although the task still holds its item
    EXPECT_FALSE(context_->session.task_running);
    EXPECT_TRUE(context_->tasks.busy());
    trial_.hold_last_item = false;
    EXPECT_TRUE(idle());
}

TEST_F(TaskRuleTest, WindowGoesWhileATaskWaitsForAMessageBox) {
    // The task asks for a box that the GUI thread never gets to show: the
    // window must let it go instead of waiting for it forever.
    auto* button = new QPushButton("开始申请", window_.get());
    std::atomic<bool> asked{false};
    std::atomic<bool> answer{true};
    TaskSetup setup = simple_spec("开始申请", "停止申请");
    setup.routine = [&] {
        asked = true;
        answer = context_->notifier.ask_yes_no(to_gbk("继续吗？"), {});
    };
    new TaskButton(button, *context_, window_->session_hooks(), setup);
    MessageBox::set_next_answer(true);
    QTest::mouseClick(button, Qt::LeftButton);
    while (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The question is still queued for the GUI thread when the window is destroyed.
    window_.reset();  // no event processing in between
    EXPECT_FALSE(context_->tasks.busy());
    EXPECT_FALSE(answer.load()) << "a question left unanswered counts as No";
}

// gate.call runs its lambda on the GUI thread and hands back the value, and gate.run waits for its
// write. After the window closes, call returns the fallback -1 without running the lambda.
TEST_F(TaskRuleTest, TaskReadsAndWritesControlsThroughTheGate) {
    auto* box = new QLineEdit("50", window_.get());
    GuiGate& gate = window_->gui_gate();
    std::atomic<bool> read_on_gui_thread{false};
    QString seen;
    ASSERT_TRUE(context_->tasks.start_task_thread([&] {
        seen = gate.call<QString>([&] {
            read_on_gui_thread = QThread::currentThread() == QApplication::instance()->thread();
            return box->text();
        });
        gate.run([&] { box->setText("53"); });
    }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(seen, "50");
    EXPECT_TRUE(read_on_gui_thread.load());
    EXPECT_EQ(box->text(), "53") << "the task's write completed before it went on";

    // Once the window closes, a task's calls come back with the fallback at once.
    window_->close();
    std::atomic<int> after_close{0};
    ASSERT_TRUE(context_->tasks.start_task_thread(
        [&] { after_close = gate.call<int>([] { return 7; }, -1); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(after_close.load(), -1);
}

// after_delay returns before its work runs, and the work is skipped when its owner is gone. ran
// therefore ends at 1, not 11.
TEST_F(TaskRuleTest, WaitsNeverHoldTheGuiThread) {
    // The GUI thread gets a continuation instead of a wait: the call returns
    // at once, and the work runs later unless its owner is gone by then.
    int ran = 0;
    auto owner = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    after_delay(owner.get(), 20, 0, [&] { ++ran; });
    after_delay(gone.get(), 20, 0, [&] { ran += 10; });
    EXPECT_EQ(ran, 0);
    gone.reset();
    ASSERT_TRUE(wait_until([&] { return ran > 0; }));
    // Gives any remaining queued work a chance to run before ran is read.
    QApplication::processEvents();
    EXPECT_EQ(ran, 1);

    // On a task thread it is the runner's wait, which a stop ends.
    std::atomic<bool> result{true};
    ASSERT_TRUE(
        context_->tasks.start_task_thread([&] { result = delay_pumping(context_->tasks, 1, 3); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    context_->tasks.request_stop();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(result.load());
    // Unit 1 multiplies by 1000, unit 2 by 60000 (2 gives 120000) and unit 3 by 3600000 (1 gives
    // 3600000).
    EXPECT_EQ(delay_milliseconds(1, 1), 1000);
    EXPECT_EQ(delay_milliseconds(2, 2), 120000);
    EXPECT_EQ(delay_milliseconds(1, 3), 3600000);
    EXPECT_EQ(delay_milliseconds(7, 9), 7) << "an unknown unit counts milliseconds";
}

}  // namespace
}  // namespace beanpod::gui
