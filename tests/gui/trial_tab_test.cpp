// Tab 2 headless: the catalogue collection and the application run driven by
// the tab's own controls against jdsim, the thumbnails of every format, the
// pop-up menu and the small handlers.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <vector>

#include "gbk_text.h"
#include "gui_test_support.h"
#include "list_table_model.h"
#include "list_view.h"
#include "open_in_browser.h"
#include "point_settings_at.h"
#include "raw_server.h"
#include "trial_service.h"
#include "trial_tab.h"
#include "trials/trial_list.h"

namespace beanpod::gui {
namespace {

using testing::GuiTest;
using testing::wait_until;
using trials::TrialList;

// Fixture shared by every test here: a simulator `sim_`, a trial service `trials_` built on it,
// and `pauses_`, which records each wait that a run asks for.
class TrialTabTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Runs before any window is made, so the settings the window reads already send every
        // endpoint to the simulator.
        jdsim::point_settings_at(sim_, context_->settings);
        trials_.set_burst_limit(0, std::chrono::milliseconds(0));
    }

    // Returns the tab of a shown window. Its pause hook replaces real waiting: each requested
    // number of seconds is appended to `pauses_` and returning true lets the run carry on. Tests
    // that check pacing read `pauses_` instead of timing anything.
    TrialTab& open_window() {
        MainWindow& window = make_window();
        window.show();
        TrialTab& tab = *window.trial_tab();
        tab.set_pause([this](long long seconds) {
            pauses_.push_back(seconds);
            return true;
        });
        return tab;
    }
    // Marks the session as logged in by setting the cookie, the account name and the flag
    // directly, with no login request. Menu and run commands that refuse without a login see this
    // as a login.
    void log_in(const std::string& account) {
        context_->session.session_cookies.set("pin=" + account + "; thor=T");
        context_->session.set_account_name(account);
        context_->session.logged_in = true;
    }
    // Adds `count` trials with numbered fields: `i = 1` gives id 302, sku 4002 and vendor 6002,
    // which the menu test's expected addresses rely on. The thumbnail format cycles with `i % 4`,
    // so any four consecutive trials cover four formats.
    void add_trials(int count) {
        for (int i = 0; i < count; ++i) {
            jdsim::SimTrial trial;
            trial.id = std::to_string(301 + i);
            trial.name = "豆荚 试用 " + std::to_string(i + 1);
            trial.sku = std::to_string(4001 + i);
            trial.vendor = std::to_string(6001 + i);
            trial.thumbnail = static_cast<jdsim::ThumbnailFormat>(i % 4);
            trials_.add_trial(trial);
        }
    }

    app::ListTable& list() { return window_->trial_tab()->trial_list(); }
    // List cells are held as GBK bytes and converted here before comparison with `QString`
    // literals.
    QString cell(int row, int column) { return from_gbk(list().cell(row, column)); }
    void click(const QString& name) {
        QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
    }
    // Searches every box shown since the last `clear_shown`, not only the latest, so a message
    // counts even if another box followed it.
    bool shown(const QString& text) {
        for (const auto& box : MessageBox::shown())
            if (box.text == text) return true;
        return false;
    }
    QPushButton* button(const QString& name) { return find<QPushButton>(name); }
    // A collection counts as finished only when three things hold: the completion message was
    // shown, the task queue is idle, and the button caption is back to its start text. Clearing
    // the boxes afterwards means later `shown` checks see only messages from the step under test.
    void collect() {
        click(QStringLiteral("按钮_开始获取试用商品"));
        ASSERT_TRUE(wait_until([&] {
            return shown(QStringLiteral("试用商品获取完毕，请进行申请操作")) &&
                   !context_->tasks.busy() &&
                   button(QStringLiteral("按钮_开始获取试用商品"))->text() ==
                       QStringLiteral("开始获取");
        }));
        MessageBox::clear_shown();
    }
    // Sets the view's current index at column 0 of `row`; the menu commands in the menu test act
    // on this row.
    void make_current(int row) {
        ListView* view = window_->trial_tab()->trial_view();
        view->setCurrentIndex(view->model()->index(row, 0));
    }
    // Looks up the action by object name among the menu's children. The menu test's order check
    // reads the action texts separately.
    QAction* menu_action(const QString& name) {
        return window_->trial_tab()->trial_menu()->findChild<QAction*>(name);
    }

    jdsim::JdSim sim_;
    // Built on `sim_`, so the catalogue, thumbnails and applications it holds are served by that
    // simulator.
    jdsim::TrialService trials_{sim_};
    std::vector<long long> pauses_;
};

TEST_F(TrialTabTest, CategoryBoxesPriceBoxesAndTheHighestPriceCheck) {
    open_window();
    // Toggling the all box checks 13 boxes with the category prefix, a count that includes the all
    // box itself. The random interval box, whose name lacks that prefix, stays unchecked.
    click(QStringLiteral("选择框_试用_试用全部"));
    int checked = 0;
    for (QCheckBox* box : window_->trial_tab()->findChildren<QCheckBox*>())
        if (box->objectName().startsWith(QStringLiteral("选择框_试用")) && box->isChecked())
            ++checked;
    EXPECT_EQ(checked, 13);
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("选择框_随机试用间隔"))->isChecked());
    click(QStringLiteral("选择框_试用_试用全部"));
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("选择框_试用_家用电器"))->isChecked());

    auto* low = find<QLineEdit>(QStringLiteral("编辑框_试用价格最低"));
    auto* high = find<QLineEdit>(QStringLiteral("编辑框_试用价格最高"));
    // The price boxes stay disabled until the show-price box is checked.
    EXPECT_FALSE(high->isEnabled());
    click(QStringLiteral("选择框_是否显示试用商品价格"));
    EXPECT_TRUE(low->isEnabled());
    EXPECT_TRUE(high->isEnabled());
    low->setText(QStringLiteral("50"));
    high->setText(QStringLiteral("40"));
    // A focus-out sent straight to the high box runs its check without moving real focus. With low
    // 50 and high 40, the check shows the message and empties the high box.
    QFocusEvent leave(QEvent::FocusOut);
    QApplication::sendEvent(high, &leave);
    ASSERT_TRUE(shown(QStringLiteral("请填入一个大于最低价格的数值")));
    EXPECT_EQ(MessageBox::last_shown().title, QStringLiteral("提示信息"));
    EXPECT_TRUE(high->text().isEmpty());
}

TEST_F(TrialTabTest, CollectionFillsTheListAndEveryThumbnailFormatShows) {
    add_trials(5);
    // A trial with no thumbnail format set, id 399. Its picture is scripted below to be an HTML
    // page.
    trials_.add_trial({.id = "399", .name = "坏图", .sku = "4999"});
    TrialTab& tab = open_window();
    collect();
    ASSERT_EQ(list().row_count(), 6);
    EXPECT_EQ(cell(0, TrialList::NameColumn), QStringLiteral("豆荚 试用 1"));
    EXPECT_EQ(cell(0, TrialList::StateColumn), QStringLiteral("等待申请"));

    auto* box = find<QLabel>(QStringLiteral("图片框_试用缩略图"));
    for (int row = 0; row < 4; ++row) {
        // Clearing first keeps a pixmap left by the previous row from passing the check.
        box->clear();
        tab.show_thumbnail_of(row);
        ASSERT_TRUE(wait_until([&] { return !tab.thumbnail_busy(); }));
        // On failure, the image column is printed so the format that did not decode can be told
        // apart.
        EXPECT_FALSE(box->pixmap().isNull()) << cell(row, TrialList::ImageColumn).toStdString();
    }
    // Not a picture: the box is emptied, nothing else happens.
    sim_.script("GET", "/thumb/399.png", {.body = "<html>not an image</html>"});
    tab.show_thumbnail_of(5);
    ASSERT_TRUE(wait_until([&] { return !tab.thumbnail_busy(); }));
    EXPECT_TRUE(box->pixmap().isNull());
    // A 50 MiB buffer filled with one byte value decodes to a null image.
    EXPECT_TRUE(TrialTab::decode_thumbnail(Bytes(50u * 1024 * 1024, '\x89')).isNull());
}

TEST_F(TrialTabTest, SelectAllThenInvertAndTheRunWithItsPacing) {
    add_trials(4);
    TrialTab& tab = open_window();
    log_in("alice");
    collect();

    // The same button toggles: after checking all rows its caption becomes invert, and a second
    // press unchecks every row.
    click(QStringLiteral("按钮_试用全选"));
    EXPECT_EQ(button(QStringLiteral("按钮_试用全选"))->text(), QStringLiteral("反选"));
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(list().checked(r));
    click(QStringLiteral("按钮_试用全选"));
    EXPECT_EQ(button(QStringLiteral("按钮_试用全选"))->text(), QStringLiteral("全选"));
    for (int r = 0; r < 4; ++r) EXPECT_FALSE(list().checked(r));

    list().set_checked(0, true);
    list().set_checked(2, true);
    // The random interval switch disables the fixed delay box.
    click(QStringLiteral("选择框_随机试用间隔"));
    EXPECT_FALSE(find<QLineEdit>(QStringLiteral("编辑框_试用申请延迟"))->isEnabled());
    click(QStringLiteral("按钮_开始申请试用"));
    EXPECT_EQ(button(QStringLiteral("按钮_开始申请试用"))->text(), QStringLiteral("停止申请"));
    ASSERT_TRUE(wait_until([&] {
        return shown(QStringLiteral("京东试用申请完成，请至网页端查看详情")) &&
               !context_->tasks.busy();
    }));
    EXPECT_EQ(button(QStringLiteral("按钮_开始申请试用"))->text(), QStringLiteral("开始申请"));
    // Two checked rows give exactly one pause. With random spacing its length is between 5 and 10
    // seconds.
    ASSERT_EQ(pauses_.size(), 1u);
    EXPECT_GE(pauses_[0], 5);
    EXPECT_LE(pauses_[0], 10);
    EXPECT_EQ(cell(0, TrialList::StateColumn), QStringLiteral("申请成功"));
    // Row 1 was unchecked, so the run marks it skipped rather than applying.
    EXPECT_EQ(cell(1, TrialList::StateColumn), QStringLiteral("跳过申请"));
    EXPECT_EQ(cell(2, TrialList::StateColumn), QStringLiteral("申请成功"));
    // The today count label updates after the run, so it is polled rather than read at once.
    ASSERT_TRUE(wait_until([&] {
        return find<QLabel>(QStringLiteral("标签_今日申请"))->text() == QStringLiteral("今日 2/2");
    }));
    (void)tab;
}

// "开始申请" pressed at once with 1 in "申请间隔": the box is set back to 5
// (with its message, once) before the run begins, and the run asks the
// runner for 5 s between two applications, never 1.
TEST_F(TrialTabTest, ThePauseBetweenApplicationsIsAtLeastFiveSecondsWhateverTheBoxHeld) {
    add_trials(3);
    open_window();
    log_in("alice");
    collect();
    click(QStringLiteral("按钮_试用全选"));
    auto* delay = find<QLineEdit>(QStringLiteral("编辑框_试用申请延迟"));
    delay->setText(QStringLiteral("1"));
    click(QStringLiteral("按钮_开始申请试用"));
    // The correction to 5 happens at the click, before the run starts.
    EXPECT_EQ(delay->text(), QStringLiteral("5"));
    ASSERT_TRUE(wait_until(
        [&] {
            return shown(QStringLiteral("京东试用申请完成，请至网页端查看详情")) &&
                   !context_->tasks.busy();
        },
        30000));
    // Three applications give two pauses, both 5.
    EXPECT_EQ(pauses_, (std::vector<long long>{5, 5}));
    EXPECT_EQ(trials_.applications().size(), 3u);
    EXPECT_EQ(delay->text(), QStringLiteral("5"));
    // The box's own check, a second after the typing, finds nothing left to say.
    wait_until([] { return false; }, 1500);
    int told = 0;
    for (const auto& box : MessageBox::shown())
        if (box.text == QStringLiteral("试用申请延迟最小为5秒，请设置一个大于5的整数")) ++told;
    EXPECT_EQ(told, 1);
}

// The trial centre answers with part of its first page and hangs up: the
// tab says it could not be reached, not that the collection is complete.
TEST_F(TrialTabTest, ACataloguePageThatBreaksOffSaysTheCentreCannotBeReached) {
    // The raw server announces a 5000-byte body, sends only the short text that follows, and
    // closes the connection.
    jdsim::RawServer cut(jdsim::RawServer::Behaviour::Reply,
                         "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"
                         "var pageConfig = {pagination:{pages:1}};");
    // Only the trial centre endpoint is sent to the raw server; every other endpoint stays on the
    // simulator.
    context_->settings.set_endpoint(settings::Role::JD_TRY, cut.host());
    open_window();
    click(QStringLiteral("按钮_开始获取试用商品"));
    ASSERT_TRUE(wait_until(
        [&] {
            return shown(QStringLiteral("无法连接京东试用中心，请检查网络后重试")) &&
                   !context_->tasks.busy();
        },
        30000));
    EXPECT_FALSE(shown(QStringLiteral("试用商品获取完毕，请进行申请操作")));
    EXPECT_EQ(button(QStringLiteral("按钮_开始获取试用商品"))->text(), QStringLiteral("开始获取"));
    // No rows are added from the broken page.
    EXPECT_EQ(list().row_count(), 0);
}

TEST_F(TrialTabTest, DelayBoxCorrectsValuesBelowFive) {
    open_window();
    auto* delay = find<QLineEdit>(QStringLiteral("编辑框_试用申请延迟"));
    delay->setText(QStringLiteral("3"));
    // The check on the delay box runs later, not on the text change itself, so no message is shown
    // right after typing.
    EXPECT_FALSE(shown(QStringLiteral("试用申请延迟最小为5秒，请设置一个大于5的整数")));
    ASSERT_TRUE(wait_until(
        [&] { return shown(QStringLiteral("试用申请延迟最小为5秒，请设置一个大于5的整数")); }));
    EXPECT_EQ(delay->text(), QStringLiteral("5"));
}

TEST_F(TrialTabTest, MenuCommandsInOrderAndWhatTheyDo) {
    add_trials(3);
    TrialTab& tab = open_window();
    collect();
    QStringList names;
    for (QAction* action : tab.trial_menu()->actions()) names << action->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("申请该商品"), QStringLiteral("删除该商品"),
                                  QStringLiteral("清空列表"), QStringLiteral("打开试用详情页"),
                                  QStringLiteral("打开商品详情页")}));

    // Menu commands here act on row 1: id 302, sku 4002.
    make_current(1);
    // Without a login: the message, and the row keeps its state.
    menu_action(QStringLiteral("申请该商品"))->trigger();
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("请先使用京东账号登陆再进行操作"));
    EXPECT_EQ(cell(1, TrialList::StateColumn), QStringLiteral("等待申请"));
    // No request reached the apply path, so the refusal happened before any network call.
    EXPECT_TRUE(sim_.requests_to(jdsim::TrialService::kApplyPath).empty());

    log_in("bob");
    menu_action(QStringLiteral("申请该商品"))->trigger();
    ASSERT_TRUE(wait_until([&] { return !tab.applying(); }));
    EXPECT_EQ(cell(1, TrialList::StateColumn), QStringLiteral("申请成功"));

    const QString trial =
        QString::fromStdString(context_->settings.endpoint(settings::Role::JD_TRY));
    const QString item =
        QString::fromStdString(context_->settings.endpoint(settings::Role::JD_ITEM));
    // The opened addresses keep their trigger order. The two menu actions give the trial page (by
    // id) and the item page (by sku). The two labels give the centre root and the list of the
    // user's own trials.
    menu_action(QStringLiteral("打开试用详情页"))->trigger();
    menu_action(QStringLiteral("打开商品详情页"))->trigger();
    QTest::mouseClick(find<QLabel>(QStringLiteral("标签30")), Qt::LeftButton);
    QTest::mouseClick(find<QLabel>(QStringLiteral("标签29")), Qt::LeftButton);
    EXPECT_EQ(opened_urls(),
              (QStringList{QStringLiteral("http://%1/302.html").arg(trial),
                           QStringLiteral("http://%1/4002.html").arg(item),
                           QStringLiteral("http://%1/").arg(trial),
                           QStringLiteral("http://%1/user/myTrial?page=1&selected=2").arg(trial)}));

    // Deleting the current row 1 leaves two rows. The old third row keeps number 3, so the number
    // column is not renumbered.
    menu_action(QStringLiteral("删除该商品"))->trigger();
    ASSERT_EQ(list().row_count(), 2);
    EXPECT_EQ(cell(1, TrialList::NumberColumn), QStringLiteral("3"));
    click(QStringLiteral("按钮_试用全选"));
    // Clearing the list also puts the select-all caption back to its start text, even though the
    // list was in the all-checked state.
    menu_action(QStringLiteral("清空列表"))->trigger();
    EXPECT_EQ(list().row_count(), 0);
    EXPECT_EQ(button(QStringLiteral("按钮_试用全选"))->text(), QStringLiteral("全选"));
}

// A running collection makes each new row the current one. The menu's
// commands still act on the row that was right-clicked, not on whatever row
// the collection reached while the menu was open.
TEST_F(TrialTabTest, MenuCommandsActOnTheRowRightClicked) {
    add_trials(3);
    TrialTab& tab = open_window();
    collect();
    ListView* view = tab.trial_view();
    // The centre of row 0, column 1 in viewport coordinates. The press, the context-menu event and
    // the release below follow the order of a real right-click.
    const QPoint at = view->visualRect(view->model()->index(0, 1)).center();
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent right_click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &right_click);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
    ASSERT_TRUE(wait_until([&] { return tab.trial_menu()->isVisible(); }));

    // While the menu is open, the current row moves to row 2, as a running collection would move
    // it.
    list().request_scroll(2);
    ASSERT_TRUE(wait_until([&] { return view->current_row() == 2; }));
    menu_action(QStringLiteral("打开试用详情页"))->trigger();
    menu_action(QStringLiteral("删除该商品"))->trigger();
    tab.trial_menu()->hide();

    const QString trial =
        QString::fromStdString(context_->settings.endpoint(settings::Role::JD_TRY));
    // Only row 0's trial page (301) was opened, and row 0 was the one deleted, leaving 302 and
    // 303.
    EXPECT_EQ(opened_urls(), QStringList{QStringLiteral("http://%1/301.html").arg(trial)});
    ASSERT_EQ(list().row_count(), 2);
    EXPECT_EQ(cell(0, TrialList::ActivityColumn), QStringLiteral("302"));
    EXPECT_EQ(cell(1, TrialList::ActivityColumn), QStringLiteral("303"));
}

TEST_F(TrialTabTest, SelectAllRefusesWhileATaskRuns) {
    open_window();
    // The catalogue's answer is held, so the collection is still running.
    sim_.script("GET", jdsim::TrialService::kListPath,
                {.body = "var pageConfig = {pagination:{pages:1}};"});
    auto catalogue = std::make_shared<jdsim::ReplyGate>();
    sim_.hold(jdsim::TrialService::kListPath, catalogue);
    click(QStringLiteral("按钮_开始获取试用商品"));
    ASSERT_TRUE(wait_until([&] { return catalogue->waiting() == 1; }));
    ASSERT_TRUE(context_->session.task_running.load());
    // With a task running, select-all is refused. The start-application button is refused with its
    // own text and title.
    click(QStringLiteral("按钮_试用全选"));
    EXPECT_EQ(MessageBox::last_shown().text,
              QStringLiteral("当前有任务正在进行，请停止后再进行操作"));
    click(QStringLiteral("按钮_开始申请试用"));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("当前有任务正在进行，请停止后再继续"));
    EXPECT_EQ(MessageBox::last_shown().title, QStringLiteral("信息框"));
    // Releasing the gate lets the collection end, so the test does not finish with a task still
    // running.
    catalogue->open();
    ASSERT_TRUE(wait_until([&] { return !context_->tasks.busy(); }));
}

// Not a check: with BEANPOD_TRIAL_SCREENSHOT=<file.png> (under a real
// display) it saves the window after a collection and a partial application,
// the picture the README shows.
TEST_F(TrialTabTest, ScreenshotForTheReadme) {
    const QString path = qEnvironmentVariable("BEANPOD_TRIAL_SCREENSHOT");
    // Skipped unless the variable names an output file.
    if (path.isEmpty()) GTEST_SKIP() << "BEANPOD_TRIAL_SCREENSHOT not set";
    const char* const names[] = {
        "豆荚试用装 洗衣液 2kg", "豆荚 保温杯 500ml", "豆荚 蓝牙耳机 Pro",   "豆荚 空气炸锅 4.5L",
        "豆荚 机械键盘 87键",    "豆荚 电动牙刷",     "豆荚 儿童积木 300块", "豆荚 有机大米 5kg",
        "豆荚 护手霜 三支装",    "豆荚 运动背包 25L", "豆荚 无线鼠标",       "豆荚 颈椎按摩仪"};
    const char* const prices[] = {"39.90", "89.00", "299.00", "459.00", "129.00", "199.00",
                                  "79.00", "",      "45.00",  "149.00", "59.00",  "239.00"};
    for (int i = 0; i < 12; ++i) {
        jdsim::SimTrial trial;
        trial.id = std::to_string(1200001 + i);
        trial.name = names[i];
        trial.sku = std::to_string(100012340 + i * 7);
        // A supply count from `1 + (i*7) % 20`: for example `i = 3` gives `1 + 21 % 20 = 2`.
        trial.supply = std::to_string(1 + (i * 7) % 20);
        trial.price = prices[i];
        trial.thumbnail = static_cast<jdsim::ThumbnailFormat>(i % 4);
        // Only the fifth trial's application fails, so the picture shows one failed row.
        trial.apply_fails = i == 4;
        trials_.add_trial(trial);
    }
    TrialTab& tab = open_window();
    // Switches the window's function tabs to index 2 so the grab shows this tab.
    window_->findChild<QTabWidget*>(QStringLiteral("高级选择夹_功能"))->setCurrentIndex(2);
    log_in("demo");
    click(QStringLiteral("选择框_是否显示试用商品价格"));
    find<QLineEdit>(QStringLiteral("编辑框_试用价格最低"))->setText(QStringLiteral("1"));
    find<QLineEdit>(QStringLiteral("编辑框_试用价格最高"))->setText(QStringLiteral("300"));
    collect();
    for (int r : {0, 1, 2, 4, 5}) list().set_checked(r, true);
    // The run stops during the wait before row 6: rows after it keep "等待申请".
    tab.set_pause([this](long long) {
        return pauses_.size() < 3 ? (pauses_.push_back(7), true)
                                  : (context_->tasks.request_stop(), false);
    });
    click(QStringLiteral("按钮_开始申请试用"));
    ASSERT_TRUE(wait_until([&] { return !context_->tasks.busy(); }));
    make_current(1);
    tab.show_thumbnail_of(1);
    ASSERT_TRUE(wait_until([&] { return !tab.thumbnail_busy(); }));
    tab.refresh_application_count();
    // A short idle wait lets the thumbnail and count labels repaint before the grab.
    wait_until([] { return false; }, 300);
    ASSERT_TRUE(window_->grab().save(path));
}

}  // namespace
}  // namespace beanpod::gui
