// The task rule on the window's buttons, with tasks of the test's own: the
// captions on the button, the session check off the GUI thread, messages
// from a task, closing the window while a task runs, and delay_pumping. The
// rule's outcomes are tested in the core (task_rule_test).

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

using beanpod::testing::Hold;
using testing::GuiTest;
using testing::wait_until;

// Puts GBK-encoded captions into a TaskPlan. A routine, when given, is wrapped so that it returns
// a default RunEnd. Without one, the plan's routine is left unset.
app::TaskPlan simple_plan(const QString& idle, const QString& running,
                          std::function<void()> routine = {}) {
    app::TaskPlan setup;
    setup.idle_caption = to_gbk(idle);
    setup.running_caption = to_gbk(running);
    if (routine)
        setup.routine = [routine = std::move(routine)] {
            routine();
            return app::RunEnd{};
        };
    return setup;
}

// A task that works item by item until it is stopped; counts how many of its
// kind run at once across all instances.
struct ItemTask {
    // Set by the fixture. run() reads task_running and waits through the runner, both reached
    // through it.
    app::AppContext* context = nullptr;
    // Counts loop passes on the task thread and is read from the GUI thread, hence it is atomic.
    std::atomic<int> items{0};
    // Shared by every ItemTask in the fixture, so it counts tasks of any kind that are in run() at
    // once.
    std::atomic<int>* active = nullptr;
    std::atomic<int>* most_active = nullptr;
    Hold last_item{false};  // keeps the item in hand going after a stop while held

    // Raises the shared counters, then works while task_running holds. It may stay in its last
    // item while last_item is held, and only then drops active.
    void run() {
        const int now = ++*active;
        // compare_exchange_weak reloads seen on failure. The loop therefore ends once the stored
        // maximum is at least now or the swap succeeds. For example, with now 2 and seen 1, it
        // stores 2.
        int seen = most_active->load();
        while (now > seen && !most_active->compare_exchange_weak(seen, now)) {
        }
        while (context->session.task_running) {
            ++items;
            // This is the runner's wait, which a stop request ends early.
            context->tasks.delay(5);
        }
        // Blocks only while last_item is held. This keeps the runner busy after a stop, as the
        // closing test needs.
        last_item.wait();
        --*active;
    }
};

// Adds two task buttons to a shown window: gift needs login and trial does not. Both share the
// active and most_active counters, and each start increments prepared_.
class TaskButtonTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        make_window();
        window_->show();
        // Both tasks use the fixture's context, so their loops follow the same task_running flag
        // and runner that the buttons drive.
        gift_.context = trial_.context = context_.get();
        for (ItemTask* t : {&gift_, &trial_}) {
            t->active = &active_;
            t->most_active = &most_active_;
        }
        gift_button_ =
            add_button(gift_, QStringLiteral("开始领取"), QStringLiteral("停止领取"), true);
        trial_button_ =
            add_button(trial_, QStringLiteral("开始获取"), QStringLiteral("停止获取"), false);
    }

    QPushButton* add_button(ItemTask& task, const QString& idle, const QString& running,
                            bool needs_login) {
        auto* button = new QPushButton(idle, window_.get());
        app::TaskPlan setup = simple_plan(idle, running);
        setup.needs_login = needs_login;
        // Counts starts; the tests show it reaches 1 before a start without login returns.
        setup.prepare = [this] { ++prepared_; };
        setup.routine = [&task] {
            task.run();
            return app::RunEnd{};
        };
        // The test keeps no pointer to the TaskButton and drives it only by clicking its button.
        new TaskButton(button, *context_, window_->session_hooks(), setup);
        return button;
    }

    // Marks the session logged in and stubs the check to return outcome. The stub records which
    // thread ran it, and the logout stub counts calls and clears the flag.
    void log_in(app::SessionCheck outcome) {
        context_->session.logged_in = true;
        window_->session_hooks().check_session = [this, outcome] {
            // Written from the thread that runs the check and read on the GUI thread, which is why
            // the field is atomic.
            checked_off_gui_thread_ =
                QThread::currentThread() != QApplication::instance()->thread();
            return outcome;
        };
        window_->session_hooks().logout = [this] {
            ++logouts_;
            context_->session.logged_in = false;
        };
    }

    // Polls until the runner is no longer busy, and returns false if wait_until gives up.
    bool idle() {
        return wait_until([&] { return !context_->tasks.busy(); });
    }

    MessageBox::Shown last() { return MessageBox::last_shown(); }

    ItemTask gift_, trial_;
    std::atomic<int> active_{0};
    std::atomic<int> most_active_{0};
    QPushButton* gift_button_ = nullptr;
    QPushButton* trial_button_ = nullptr;
    int prepared_ = 0;
    int logouts_ = 0;
    std::atomic<bool> checked_off_gui_thread_{false};
};

// A start without login happens inside the click: the caption, task_running and prepare are all
// set before it returns. A second press restores the idle caption and clears the flag before the
// runner becomes idle.
TEST_F(TaskButtonTest, PressStartsAndPressAgainStops) {
    QTest::mouseClick(trial_button_, Qt::LeftButton);
    EXPECT_EQ(trial_button_->text(), "停止获取");
    EXPECT_TRUE(context_->session.task_running);
    EXPECT_EQ(prepared_, 1);
    ASSERT_TRUE(wait_until([&] { return trial_.items > 2; }));

    QTest::mouseClick(trial_button_, Qt::LeftButton);
    EXPECT_EQ(trial_button_->text(), "开始获取") << "the idle caption comes back at once";
    EXPECT_FALSE(context_->session.task_running);
    ASSERT_TRUE(idle());
    // Lets any queued caption update arrive, so the check below sees the final caption.
    QApplication::processEvents();
    EXPECT_EQ(trial_button_->text(), "开始获取");
    EXPECT_TRUE(MessageBox::shown().empty());
}

// The routine returns at once, and the caption reverts without any press. done equal to 1 shows
// the routine ran once.
TEST_F(TaskButtonTest, TaskThatEndsByItselfGivesTheIdleCaptionBack) {
    auto* button = new QPushButton("开始申请", window_.get());
    std::atomic<int> done{0};
    new TaskButton(
        button, *context_, window_->session_hooks(),
        simple_plan(QStringLiteral("开始申请"), QStringLiteral("停止申请"), [&] { ++done; }));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return button->text() == "开始申请"; }));
    EXPECT_EQ(done.load(), 1);
    EXPECT_FALSE(context_->session.task_running);
}

// A NoReply check shows the network message without logging out and leaves the caption idle. A
// Valid check then starts the task and runs prepare once.
TEST_F(TaskButtonTest, SessionCheckRunsOffTheGuiThreadAndItsOutcomeIsShown) {
    log_in(app::SessionCheck::NoReply);
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !MessageBox::shown().empty(); }));
    EXPECT_TRUE(checked_off_gui_thread_)
        << "the session check is a request: never on the GUI thread";
    EXPECT_EQ(last().text, "网络连接失败，请检查网络后重试");
    EXPECT_EQ(logouts_, 0);
    EXPECT_TRUE(context_->session.logged_in);
    EXPECT_EQ(gift_button_->text(), "开始领取");

    log_in(app::SessionCheck::Valid);
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return gift_.items > 0; }));
    EXPECT_EQ(gift_button_->text(), "停止领取");
    EXPECT_EQ(prepared_, 1);
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    EXPECT_EQ(gift_button_->text(), "开始领取");
    EXPECT_TRUE(idle());
}

// Three presses during a held check lead to one check and one start. The caption stays idle until
// the check passes.
TEST_F(TaskButtonTest, PressesDuringTheSessionCheckAreIgnored) {
    context_->session.logged_in = true;
    Hold check;
    std::atomic<int> checks{0};
    window_->session_hooks().check_session = [&] {
        ++checks;
        check.wait();
        return app::SessionCheck::Valid;
    };
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    QTest::mouseClick(gift_button_, Qt::LeftButton);
    EXPECT_EQ(gift_button_->text(), "开始领取") << "the window answered while the check waits";
    check.release();
    ASSERT_TRUE(wait_until([&] { return gift_.items > 0; }));
    EXPECT_EQ(checks.load(), 1);
    EXPECT_EQ(gift_button_->text(), "停止领取");
    // A stop requested on the runner itself also ends the task.
    context_->tasks.request_stop();
    EXPECT_TRUE(idle());
}

// Boxes requested by the task arrive in order. An empty title is replaced by a default title, and
// ask_yes_no returns the scripted answer.
TEST_F(TaskButtonTest, TaskMessagesAreShownOnTheGuiThreadWithTheirTitles) {
    auto* button = new QPushButton("开始申请", window_.get());
    std::atomic<bool> answer{false};
    app::TaskPlan setup = simple_plan(QStringLiteral("开始申请"), QStringLiteral("停止申请"));
    setup.routine = [&] {
        // The notifier takes GBK text, so both the text and the title are encoded.
        context_->notifier.message(to_gbk("领取完毕，请刷新京豆数据"), to_gbk("提示信息"));
        context_->notifier.message(to_gbk("没有标题"), "");
        answer = context_->notifier.ask_yes_no(to_gbk("继续吗？"), to_gbk("提示信息"));
        return app::RunEnd{};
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

// With last_item held, the runner stays busy after Yes. close() must return with task_running
// cleared while the task is still busy.
TEST_F(TaskButtonTest, ClosingTheWindowStopsTheTaskWithoutWaitingForIt) {
    trial_.last_item.hold();
    QTest::mouseClick(trial_button_, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return trial_.items > 0; }));
    MessageBox::set_next_answer(true);  // "stop the task and close?" Yes
    window_->close();                   // returns although the task still holds its item
    EXPECT_TRUE(MessageBox::last_shown().question);
    EXPECT_FALSE(context_->session.task_running);
    EXPECT_TRUE(context_->tasks.busy());
    trial_.last_item.release();
    EXPECT_TRUE(idle());
}

TEST_F(TaskButtonTest, WindowGoesWhileATaskWaitsForAMessageBox) {
    // The task asks for a box that the GUI thread never gets to show: the
    // window must let it go instead of waiting for it forever.
    auto* button = new QPushButton("开始申请", window_.get());
    std::atomic<bool> asked{false};
    std::atomic<bool> answer{true};
    app::TaskPlan setup = simple_plan(QStringLiteral("开始申请"), QStringLiteral("停止申请"));
    setup.routine = [&] {
        asked = true;
        // Blocks the task thread until the question is answered or dropped.
        answer = context_->notifier.ask_yes_no(to_gbk("继续吗？"), {});
        return app::RunEnd{};
    };
    new TaskButton(button, *context_, window_->session_hooks(), setup);
    MessageBox::set_next_answer(true);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(::beanpod::testing::wait_until([&] { return asked.load(); }));
    // The question is still queued for the GUI thread when the window is destroyed.
    window_.reset();  // no event processing in between
    EXPECT_FALSE(context_->tasks.busy());
    EXPECT_FALSE(answer.load()) << "a question left unanswered counts as No";
}

// gate.call runs its lambda on the GUI thread and hands back the value, and gate.run waits for its
// write. After the window closes, call returns the fallback -1 without running the lambda.
TEST_F(TaskButtonTest, TaskReadsAndWritesControlsThroughTheGate) {
    auto* box = new QLineEdit("50", window_.get());
    GuiGate& gate = window_->gui_gate();
    std::atomic<bool> read_on_gui_thread{false};
    QString seen;
    // Runs the lambda as a task with no button; the assertion expects the runner to accept it.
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
TEST_F(TaskButtonTest, WaitsNeverHoldTheGuiThread) {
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
