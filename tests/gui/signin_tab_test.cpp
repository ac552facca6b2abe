// Tab 1 headless: the sign-in list's import buttons (clipboard and file), its
// clear button, and sign-in runs against jdsim started by the tab's button.

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "gbk_text.h"
#include "gift_tab.h"
#include "gui_test_support.h"
#include "point_settings_at.h"
#include "shop_signin_service.h"
#include "signin_tab.h"

namespace beanpod::gui {
namespace {

using testing::GuiTest;
using testing::wait_until;

class SigninTabTest : public GuiTest {
protected:
    // Every check in this file reads this one table, which is why the gift tab's list can be
    // checked separately to show that the import buttons leave it alone.
    app::ListTable& list() { return window_->signin_tab()->signin_list(); }
    // The list stores its cells as GBK bytes, so they are converted back to QString before being
    // compared with the literals in the tests.
    QString cell(int row, int column) { return from_gbk(list().cell(row, column)); }
    // Builds HTML with count anchors for shop ids first to first+count-1 on the JD_MALL endpoint
    // host. For example, links(100, 3) holds shopSign-100, shopSign-101 and shopSign-102, and the
    // leading paragraph carries no link. The host is read from the settings on each call, so links
    // built after the settings are redirected point at the new host.
    QString links(int first, int count) {
        QString text = QStringLiteral("<p>签到店铺</p>");
        for (int id = first; id < first + count; ++id) {
            text += QStringLiteral(" <a href=\"https://%1/shopSign-%2.html\">x</a>")
                        .arg(QString::fromStdString(
                            context_->settings.endpoint(settings::Role::JD_MALL)))
                        .arg(id);
        }
        return text;
    }
    // Finds the push button by its object name and clicks it with the left button. The tests check
    // the effects right after this returns.
    void click(const QString& name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
};

// Clipboard text without a shop link adds nothing and shows a titled notice. Thirty links add
// thirty numbered rows. A file appends after the existing rows. The clear button empties the list
// without any box.
TEST_F(SigninTabTest, ImportButtonsAppendShopsAndTheClearButtonEmptiesTheList) {
    make_window().show();

    QApplication::clipboard()->setText(QStringLiteral("没有签到链接"));
    click(QStringLiteral("按钮_签到剪辑板导入"));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("剪辑板内未发现有效京东店铺地址"));
    EXPECT_EQ(MessageBox::last_shown().title, QStringLiteral("提示信息"));
    EXPECT_EQ(list().row_count(), 0);

    // links(100, 30) yields ids 100 to 129, so row 29 holds ordinal 30 in column 0 and id 129 in
    // column 1.
    QApplication::clipboard()->setText(links(100, 30));
    click(QStringLiteral("按钮_签到剪辑板导入"));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("数据处理完毕，共插入30条有效数据"));
    // The success notice carries the MessageBox default title, unlike the not-found notice, which
    // has an explicit title.
    EXPECT_EQ(MessageBox::last_shown().title, MessageBox::default_title());
    ASSERT_EQ(list().row_count(), 30);
    EXPECT_EQ(cell(29, 0), QStringLiteral("30"));
    EXPECT_EQ(cell(29, 1), QStringLiteral("129"));
    // Column 2 is 370 wide while the list has rows and 388 once it is cleared.
    EXPECT_EQ(list().column_width(2), 370);

    // A file adds after the rows already there.
    const QString good = sandbox_path() + "/signin.txt";
    // The bad file holds plain text with no shop link, so the file import must report that nothing
    // was found.
    const QString bad = sandbox_path() + "/notes.txt";
    // Each ofstream is a temporary, so the file is closed and flushed at the end of the statement,
    // before the import reads it.
    std::ofstream(good.toStdString()) << links(500, 5).toStdString();
    std::ofstream(bad.toStdString()) << "只有文字";
    // The next file dialog hands back this path instead of asking.
    FileDialog::set_next_file_name(good);
    click(QStringLiteral("按钮_签到文件导入"));
    // 30 existing rows plus 5 new ones give 35. Row 30 continues the numbering at 31, and row 34
    // holds shop 500+4=504.
    ASSERT_EQ(list().row_count(), 35);
    EXPECT_EQ(cell(30, 0), QStringLiteral("31"));
    EXPECT_EQ(cell(34, 1), QStringLiteral("504"));

    FileDialog::set_next_file_name(bad);
    click(QStringLiteral("按钮_签到文件导入"));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("文件内未发现有效京东店铺地址"));
    // Clears the record so the check below sees only what the cancelled import showed.
    MessageBox::clear_shown();
    click(QStringLiteral("按钮_签到文件导入"));  // cancelled: nothing happens
    EXPECT_TRUE(MessageBox::shown().empty());
    EXPECT_EQ(list().row_count(), 35);

    // The gift list is not the target of these buttons.
    EXPECT_EQ(window_->gift_tab()->gift_list().row_count(), 0);

    // Clearing shows no box and resets the column width.
    click(QStringLiteral("按钮_签到清空列表"));
    EXPECT_EQ(list().row_count(), 0);
    EXPECT_EQ(list().column_width(2), 388);
    EXPECT_TRUE(MessageBox::shown().empty());
}

// Lets the real QFileDialog open, then checks its object name, its single filter and the hidden
// filter details. Cancelling it must leave the list empty.
TEST_F(SigninTabTest, FileDialogIsNamedAndShowsItsFilterByLabel) {
    make_window().show();
    // With recording off, the click opens a real modal dialog, which the timer below finds and
    // cancels.
    FileDialog::set_recording(false);
    QString name;
    QStringList filters;
    bool details_hidden = false;
    // The dialog is modal: look at it once it is up, then cancel it.
    QTimer::singleShot(0, [&] {
        // The single shot fires inside the dialog's own event loop while the click is still
        // blocked in it. From there, this timer polls every 10 ms until the dialog becomes the
        // active modal widget.
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Ticks that come before the dialog is up do nothing and wait for the next one.
            if (!dialog) return;
            // deleteLater stops further ticks. The references captured here stay valid because the
            // click cannot return until reject ends the dialog.
            poll->deleteLater();
            name = dialog->objectName();
            filters = dialog->nameFilters();
            details_hidden = dialog->testOption(QFileDialog::HideNameFilterDetails);
            // Cancelling ends the modal loop, so the click returns and the import has no file to
            // read.
            dialog->reject();
        });
        poll->start(10);
    });
    click(QStringLiteral("按钮_签到文件导入"));
    // Recording is turned back on so the rest of the fixture gets scripted dialogs again.
    FileDialog::set_recording(true);

    EXPECT_EQ(name, QStringLiteral("通用对话框1"));
    ASSERT_EQ(filters.size(), 1);
    // Only the label prefix is compared, so whatever follows it in the filter does not matter.
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("文本文件（*.txt）")))
        << filters[0].toStdString();
    EXPECT_TRUE(details_hidden);
    EXPECT_EQ(list().row_count(), 0);
}

// Runs against jdsim, logged in as "alice".
class SigninRunTest : public SigninTabTest {
protected:
    // The fixture base runs first. Then the settings are redirected to the simulator before any
    // window is made, so links() and the run both use the simulator's host.
    void SetUp() override {
        SigninTabTest::SetUp();
        jdsim::point_settings_at(sim_, context_->settings);
        // Registers shops 100 to 102 on the simulator. The 2 matches the bean count in the success
        // text that the tests expect.
        pages_.add_shops(100, 3, 2);
    }
    MainWindow& open_window(bool logged_in = true) {
        MainWindow& window = make_window();
        // The session check is stubbed to Valid, so pressing start needs no real request.
        window.session_hooks().check_session = [] { return app::SessionCheck::Valid; };
        window.show();
        // Passing false leaves the session logged out, so the test can check the refusal.
        if (logged_in) {
            context_->session.session_cookies.set("pin=alice; thor=T");
            context_->session.logged_in = true;
        }
        return window;
    }
    // Imports shops 100 to 102 through the clipboard button, which gives three rows.
    void import_shops() {
        QApplication::clipboard()->setText(links(100, 3));
        click(QStringLiteral("按钮_签到剪辑板导入"));
        ASSERT_EQ(list().row_count(), 3);
    }
    QPushButton* start_button() { return find<QPushButton>(QStringLiteral("按钮_签到开始领取")); }
    // A run counts as finished only when all three hold: the completion notice is last, the runner
    // is idle, and the caption is back to idle. Any one of these may come before the others.
    bool finished() {
        return !MessageBox::shown().empty() &&
               MessageBox::last_shown().text == QStringLiteral("全部签到完成，请刷新京豆数据") &&
               !context_->tasks.busy() && start_button()->text() == QStringLiteral("开始领取");
    }

    jdsim::JdSim sim_;
    // Declared after sim_, so the service is built after the simulator it takes and destroyed
    // before it.
    jdsim::ShopSignInService pages_{sim_};
};

// Holding shop 101 freezes the run on row 1, which lets the test see the three row states at once:
// done, in progress and untouched. Release lets the run complete with a titled completion notice.
TEST_F(SigninRunTest, ThreeShopsSignInOneAfterAnother) {
    open_window();
    import_shops();
    MessageBox::clear_shown();
    // The simulator keeps the request for shop 101 pending until release, and waiting() counts
    // such pending requests.
    pages_.hold("101");
    click(QStringLiteral("按钮_签到开始领取"));
    // One held request for 101 proves that row 0 is finished and row 1 is in progress.
    ASSERT_TRUE(wait_until([&] { return pages_.waiting("101") == 1; }));
    EXPECT_EQ(start_button()->text(), QStringLiteral("停止领取"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("签到成功\r\n恭喜您获得2京豆"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("正在签到"));
    EXPECT_EQ(cell(2, 2), QString());
    pages_.release("101");
    ASSERT_TRUE(wait_until([&] { return finished(); }));
    EXPECT_EQ(MessageBox::last_shown().title, QStringLiteral("提示信息"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("签到成功\r\n恭喜您获得2京豆"));
    EXPECT_EQ(list().row_count(), 3);  // the list is not cleared by a run
}

// A second press while shop 101 is held restores the idle caption at once. The run ends without
// the held page: row 1 is marked stopped and row 2 stays empty.
TEST_F(SigninRunTest, PressDuringTheRunStopsAtTheShopInHand) {
    open_window();
    import_shops();
    MessageBox::clear_shown();
    pages_.hold("101");
    click(QStringLiteral("按钮_签到开始领取"));
    ASSERT_TRUE(wait_until([&] { return pages_.waiting("101") == 1; }));
    click(QStringLiteral("按钮_签到开始领取"));
    EXPECT_EQ(start_button()->text(), QStringLiteral("开始领取"));
    // The request in flight ends; the run finishes without the page.
    ASSERT_TRUE(wait_until([&] { return finished(); }));
    // The page is released only after the run finished, which shows the stop did not wait for it.
    pages_.release("101");
    EXPECT_EQ(cell(0, 2), QStringLiteral("签到成功\r\n恭喜您获得2京豆"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("签到已停止"));
    EXPECT_EQ(cell(2, 2), QString());
}

// JD stops answering: after five shops in a row the run ends with the
// network message and the count of shops without a reply, not the completion.
TEST_F(SigninRunTest, ARunJDStoppedAnsweringEndsWithTheNetworkMessage) {
    open_window();
    QApplication::clipboard()->setText(links(200, 7));
    click(QStringLiteral("按钮_签到剪辑板导入"));
    // Shops 200 to 206 exist, but the first five give no full reply. After five failures in a row
    // the run ends, so shop 205 in row 5 is never tried.
    pages_.add_shops(200, 7, 2);
    for (int shop = 200; shop < 205; ++shop) pages_.cut_short(std::to_string(shop));
    MessageBox::clear_shown();
    click(QStringLiteral("按钮_签到开始领取"));
    // finished() cannot be used here because the completion notice is not expected. The wait only
    // looks for an idle runner, some box, and the idle caption.
    ASSERT_TRUE(wait_until([&] {
        return !context_->tasks.busy() && !MessageBox::shown().empty() &&
               start_button()->text() == QStringLiteral("开始领取");
    }));
    EXPECT_EQ(MessageBox::last_shown().text,
              QStringLiteral("网络连接失败，请检查网络后重试\r\n无响应店铺：5个"));
    EXPECT_EQ(cell(4, 2), QStringLiteral("签到失败：网络无响应"));
    EXPECT_EQ(cell(5, 2), QString());
}

// Closing the window during a run asks first; No keeps the window and the
// run, Yes stops the run after the shop in hand.
TEST_F(SigninRunTest, ClosingDuringARunAsksWhetherToStop) {
    // Closing while shop 101 is held asks first. No keeps both the window and the run. Yes stops
    // the run, which then finishes shop 101 and visits nothing more.
    open_window();
    import_shops();
    MessageBox::clear_shown();
    pages_.hold("101");
    click(QStringLiteral("按钮_签到开始领取"));
    ASSERT_TRUE(wait_until([&] { return pages_.waiting("101") == 1; }));

    // Scripts No as the answer to the close question, so close() returns false.
    MessageBox::set_next_answer(false);
    EXPECT_FALSE(window_->close());
    EXPECT_TRUE(window_->isVisible());
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_TRUE(MessageBox::last_shown().question);
    EXPECT_EQ(MessageBox::last_shown().text,
              QStringLiteral("当前有任务正在进行，是否停止任务并关闭窗口？"));
    EXPECT_TRUE(context_->tasks.busy());
    EXPECT_TRUE(context_->session.task_running);

    // With Yes, close() succeeds and task_running is cleared at once, although the runner stays
    // busy on the held page.
    MessageBox::set_next_answer(true);
    EXPECT_TRUE(window_->close());
    EXPECT_FALSE(context_->session.task_running);
    pages_.release("101");
    // Waits up to ten seconds for the runner to let go after the release.
    ASSERT_TRUE(context_->tasks.wait(std::chrono::seconds(10)));
    EXPECT_EQ(cell(1, 2), QStringLiteral("签到成功\r\n恭喜您获得2京豆"));
    EXPECT_EQ(cell(2, 2), QString()) << "no shop after the one in hand";
    // Only shops 100 and 101 were requested.
    EXPECT_EQ(pages_.visits().size(), 2u);

    // Idle, the window closes without a question.
    MessageBox::clear_shown();
    // A window with no run in progress closes without any question.
    restart().show();
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(MessageBox::shown().empty());
}

// While logged out, start is refused before any request reaches the simulator. Once logged in, an
// empty list gets its own refusal, and the caption stays idle.
TEST_F(SigninRunTest, NotLoggedInOrAnEmptyList) {
    open_window(false);
    import_shops();
    click(QStringLiteral("按钮_签到开始领取"));
    EXPECT_EQ(MessageBox::last_shown().text, QStringLiteral("请先登陆京东账号"));
    EXPECT_EQ(MessageBox::last_shown().title, QStringLiteral("提示信息"));
    EXPECT_FALSE(context_->tasks.busy());
    EXPECT_TRUE(pages_.visits().empty());

    // Only the flag is set, without cookies; the stubbed session check accepts the session anyway.
    context_->session.logged_in = true;
    click(QStringLiteral("按钮_签到清空列表"));
    click(QStringLiteral("按钮_签到开始领取"));
    // This refusal is polled for rather than read straight after the click, as it may arrive after
    // the click returns.
    ASSERT_TRUE(wait_until([&] {
        return MessageBox::last_shown().text == QStringLiteral("请先导入签到店铺数据") &&
               !context_->tasks.busy();
    }));
    EXPECT_EQ(start_button()->text(), QStringLiteral("开始领取"));
}

}  // namespace
}  // namespace beanpod::gui
