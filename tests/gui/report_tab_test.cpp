// Tab 3 headless: the report search against jdsim's maker's service started by
// the tab's button, the keyword box's placeholder, and the pop-up menu.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "gbk_text.h"
#include "gui_test_support.h"
#include "list_view.h"
#include "maker_service_sim.h"
#include "point_settings_at.h"
#include "report_tab.h"

namespace beanpod::gui {
namespace {

using beanpod::testing::Hold;
using testing::GuiTest;
using testing::wait_until;

// Serves 40 reports at 20 per page, so a full search takes two pages. Tab 3 is made current so
// that its controls are built.
class ReportTabTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        jdsim::point_settings_at(sim_, context_->settings);
        std::vector<jdsim::MakerReport> reports;
        // Report i has the title "保温杯 i", report ID 700000 + i and item ID 900000 + i.
        for (int i = 1; i <= 40; ++i)
            reports.push_back({"保温杯 " + std::to_string(i), "1526285832",
                               std::to_string(700000 + i), std::to_string(900000 + i)});
        maker_.set_reports(reports, 20);
        make_window().show();
        window_->tabs()->setCurrentIndex(3);  // the tab "试用报告"
    }
    app::ListTable& list() { return window_->report_tab()->report_list(); }
    // Cells are stored GBK-encoded and decoded here for comparison.
    QString cell(int row, int column) { return from_gbk(list().cell(row, column)); }
    QLineEdit* keyword() { return find<QLineEdit>(QStringLiteral("编辑框_报告采集关键词")); }
    QPushButton* button() { return find<QPushButton>(QStringLiteral("按钮_获取试用报告")); }
    QString label(const QString& name) { return find<QLabel>(name)->text(); }
    // A search counts as finished only when the given message has been shown, no task is running,
    // and the button shows its start caption again.
    bool finished(const QString& text = QStringLiteral("试用报告数据采集完毕")) {
        return !MessageBox::shown().empty() && MessageBox::last_shown().text == text &&
               !context_->tasks.busy() && button()->text() == QStringLiteral("开始采集");
    }

    jdsim::JdSim sim_;
    jdsim::MakerServiceSim maker_{sim_};
};

TEST_F(ReportTabTest, EnterInTheKeywordBoxStartsASearchButNeverStopsOne) {
    keyword()->setText(QStringLiteral("保温杯"));
    QTest::keyClick(keyword(), Qt::Key_Return);
    EXPECT_EQ(button()->text(), QStringLiteral("停止采集"));
    // The second Enter is ignored while the search runs, so both pages arrive and the list holds
    // all 40 rows.
    QTest::keyClick(keyword(), Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return finished(); }));
    EXPECT_EQ(list().row_count(), 40) << "the second Enter stopped the search";
    EXPECT_EQ(maker_.report_requests().front().second, "保温杯");
}

TEST_F(ReportTabTest, SearchFillsTheListPageByPage) {
    list().append_row({"x"});
    // The space is removed before sending, as the request checked below shows.
    keyword()->setText(QStringLiteral("保温 杯"));
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_EQ(button()->text(), QStringLiteral("停止采集"));
    ASSERT_TRUE(wait_until([&] { return finished(); }));
    EXPECT_EQ(MessageBox::last_shown().title, QStringLiteral("提示信息"));
    // The row added before the search is cleared when the search starts.
    ASSERT_EQ(list().row_count(), 40);  // the old row went at the start
    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(39, 0), QStringLiteral("40"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("保温杯 1"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("2018-5-14 16:17:12"));
    EXPECT_EQ(label(QStringLiteral("标签_试用报告下载进度")), QStringLiteral("获取进度：2/2页"));
    EXPECT_EQ(label(QStringLiteral("标签_试用相关条数")), QStringLiteral("相关条数：40条"));
    EXPECT_EQ(label(QStringLiteral("标签_服务器试用报告数量")),
              QStringLiteral("总报告数：78203条"));
    EXPECT_EQ(maker_.report_requests().front().second, "保温杯");

    // Columns 3 and 4 are hidden; the menu opens them for the current row.
    auto* view = window_->report_tab()->report_view();
    EXPECT_TRUE(view->isColumnHidden(3));
    EXPECT_TRUE(view->isColumnHidden(4));
    EXPECT_EQ(view->columnWidth(1), 348);
    // Row 4 holds report 5, so the two commands open the URLs with IDs 700005 and 900005.
    view->setCurrentIndex(view->model()->index(4, 1));
    QMenu* menu = window_->report_tab()->report_menu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("查看试用报告"));
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    const QString try_host =
        QString::fromStdString(context_->settings.endpoint(settings::Role::JD_TRY));
    const QString item_host =
        QString::fromStdString(context_->settings.endpoint(settings::Role::JD_ITEM));
    EXPECT_EQ(opened_urls(),
              QStringList({QStringLiteral("http://%1/report/700005.html").arg(try_host),
                           QStringLiteral("http://%1/900005.html").arg(item_host)}));
    // The third command empties the list.
    menu->actions()[2]->trigger();
    EXPECT_EQ(list().row_count(), 0);
}

// The service's numbers are shown as the text they are: markup in them is
// not rendered (a label would otherwise take them for rich text).
TEST_F(ReportTabTest, MarkupInTheServiceRepliesIsShownAsWritten) {
    maker_.set_report_page_body(
        1, R"({"success":1,"totalpage":"<b>9</b>","total":"<img src=\"x.png\">","data":[]})");
    // Page 2 is "{}", so the search ends after page 1 even though that page claims 9 pages.
    maker_.set_report_page_body(2, "{}");
    keyword()->setText(QStringLiteral("杯"));
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return finished(); }));
    EXPECT_EQ(testing::shown_text(find<QLabel>(QStringLiteral("标签_试用报告下载进度"))),
              QStringLiteral("获取进度：1/<b>9</b>页"));
    EXPECT_EQ(testing::shown_text(find<QLabel>(QStringLiteral("标签_试用相关条数"))),
              QStringLiteral("相关条数：<img src=\"x.png\">条"));
}

TEST_F(ReportTabTest, TheMenuComesOnlyOverACurrentRow) {
    auto* view = window_->report_tab()->report_view();
    // With no rows, a right-click opens no menu.
    window_->report_tab()->list_right_clicked(QPoint(5, 5));
    EXPECT_FALSE(window_->report_tab()->report_menu()->isVisible());
    list().append_row({"1", "a", "", "http://r", "http://i"});
    // The view's model is polled until it shows the appended row before a current index is set.
    ASSERT_TRUE(wait_until([&] { return view->model()->rowCount() == 1; }));
    view->setCurrentIndex(view->model()->index(0, 1));
    window_->report_tab()->list_right_clicked(QPoint(5, 5));
    EXPECT_TRUE(wait_until([&] { return window_->report_tab()->report_menu()->isVisible(); }));
    window_->report_tab()->report_menu()->hide();
}

// A running search makes each new row the current one, also while the menu
// is open: the menu's commands act on the row that was right-clicked.
TEST_F(ReportTabTest, MenuCommandsActOnTheRowRightClicked) {
    auto* view = window_->report_tab()->report_view();
    list().append_row({"1", "a", "", "http://r1", "http://i1"});
    list().append_row({"2", "b", "", "http://r2", "http://i2"});
    ASSERT_TRUE(wait_until([&] { return view->model()->rowCount() == 2; }));
    view->setCurrentIndex(view->model()->index(0, 1));
    window_->report_tab()->list_right_clicked(QPoint(5, 5));
    QMenu* menu = window_->report_tab()->report_menu();
    ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }));

    // While the menu is open, a new row is appended and made current, as a running search would
    // do.
    list().append_row({"3", "c", "", "http://r3", "http://i3"});
    list().request_scroll(2);
    ASSERT_TRUE(wait_until([&] { return view->current_row() == 2; }));
    // Both commands still act on row 0, the row that was right-clicked, which gives r1 and i1.
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    menu->hide();
    EXPECT_EQ(opened_urls(),
              QStringList({QStringLiteral("http://r1"), QStringLiteral("http://i1")}));

    // Closed, the menu leaves no row behind: outside it, the current row counts.
    ASSERT_TRUE(wait_until([&] { return !menu->isVisible(); }));
    // Lets the menu's closing be handled before open_report runs, which then uses the current row
    // 2 and opens r3.
    QCoreApplication::processEvents();
    window_->report_tab()->open_report();
    EXPECT_EQ(opened_urls().back(), QStringLiteral("http://r3"));
}

// A search with the service down empties the list; the counts of the last
// search do not stay beside it.
TEST_F(ReportTabTest, ASearchWithTheServiceDownResetsTheCounters) {
    keyword()->setText(QStringLiteral("保温杯"));
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return finished(); }));
    ASSERT_EQ(label(QStringLiteral("标签_试用报告下载进度")), QStringLiteral("获取进度：2/2页"));

    // Points the service at an address where the search cannot connect.
    context_->settings.set_endpoint(settings::Role::MAKER_API, "127.0.0.1:1");
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(
        wait_until([&] { return finished(QStringLiteral("无法连接试用报告服务，采集已中止")); }));
    // The failed search clears the list and the two counters left by the first search.
    EXPECT_EQ(list().row_count(), 0);
    EXPECT_EQ(label(QStringLiteral("标签_试用报告下载进度")), QStringLiteral("获取进度：0/0页"));
    EXPECT_EQ(label(QStringLiteral("标签_试用相关条数")), QStringLiteral("相关条数：0条"));
}

TEST_F(ReportTabTest, PressDuringTheSearchStopsBetweenPages) {
    maker_.set_report_page_body(2, "");  // page 2 is served normally
    keyword()->setText(QStringLiteral("保温杯"));
    QTest::mouseClick(button(), Qt::LeftButton);
    // The second click stops the search, and the button returns to its start caption at once.
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_EQ(button()->text(), QStringLiteral("开始采集"));
    ASSERT_TRUE(wait_until([&] { return finished(); }));
    // The page in hand, if any, is written whole.
    EXPECT_EQ(list().row_count() % 20, 0);
    EXPECT_LE(maker_.report_requests().size(), 1u);
}

TEST_F(ReportTabTest, KeywordPlaceholderFollowsTheFocus) {
    QLineEdit* box = keyword();
    EXPECT_EQ(box->text(), QStringLiteral("输入搜索关键词"));
    // The window is activated so that the box can really take focus.
    window_->activateWindow();
    box->setFocus();
    ASSERT_TRUE(wait_until([&] { return box->hasFocus(); }));
    // Focus clears the placeholder text; losing focus while the box is empty puts it back.
    EXPECT_EQ(box->text(), QString());
    button()->setFocus();
    ASSERT_TRUE(wait_until([&] { return !box->hasFocus(); }));
    EXPECT_EQ(box->text(), QStringLiteral("输入搜索关键词"));

    // A real keyword is kept when the box gains focus.
    box->setText(QStringLiteral("杯"));
    box->setFocus();
    ASSERT_TRUE(wait_until([&] { return box->hasFocus(); }));
    EXPECT_EQ(box->text(), QStringLiteral("杯"));

    // The placeholder itself is no keyword.
    box->setText(QStringLiteral("输入搜索关键词"));
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return finished(QStringLiteral("请先输入关键词再进行搜索")); }));
    // Pressing the button with the placeholder text in the box sends no request at all.
    EXPECT_TRUE(maker_.report_requests().empty());
}

TEST_F(ReportTabTest, BusyWhileAnotherTaskRunsAndNoServiceConfigured) {
    // Another task runs: busy is the task runner's to say.
    Hold other_task;
    // The held task keeps the task runner busy until it is released below.
    ASSERT_TRUE(context_->tasks.start_task_thread([&other_task] { other_task.wait(); }));
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_EQ(MessageBox::last_shown().text,
              QStringLiteral("当前有任务进在进行，请先停止后再进行操作"));
    EXPECT_EQ(MessageBox::last_shown().title, QStringLiteral("提示信息"));
    other_task.release();
    // Waits for the runner to be idle before the next search is tried.
    ASSERT_TRUE(context_->tasks.wait(std::chrono::seconds(10)));

    // With an empty MAKER_API endpoint, the search ends with a message that names the role.
    context_->settings.set_endpoint(settings::Role::MAKER_API, "");
    keyword()->setText(QStringLiteral("杯"));
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] {
        return !context_->tasks.busy() && !MessageBox::shown().empty() &&
               MessageBox::last_shown().text.contains(QStringLiteral("MAKER_API"));
    }));
}

}  // namespace
}  // namespace beanpod::gui
