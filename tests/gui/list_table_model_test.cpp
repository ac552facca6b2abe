// The table model over a core ListTable: what a view sees while a task writes
// the table from its own thread, check boxes, widths, and 100,000 rows.

#include <QHeaderView>
#include <QSignalSpy>
#include <atomic>
#include <thread>

#include "gbk_text.h"
#include "gui_test_support.h"
#include "list_table_model.h"
#include "list_view.h"

namespace beanpod::gui {
namespace {

using testing::wait_until;

class ListTableModelTest : public ::testing::Test {
protected:
    // Models, spies and wait_until all need the one QApplication, so it is made before any test
    // body runs.
    void SetUp() override { testing::ensure_application(); }

    // Three columns of widths 40, 100 and 0. The view test expects the zero-width one hidden and
    // the first section to be 40 wide, and the second header, stored as GBK, must read back as
    // "状态".
    app::ListTable table_{{{"ID", 40}, {to_gbk("状态"), 100}, {"hidden", 0}}};
};

TEST_F(ListTableModelTest, ViewsSeeRowsOnlyWhenTheGuiThreadAppliesThem) {
    // The second argument is false, so there are no check boxes; CheckBoxesAreBoundToTheRowFlags
    // shows what true adds.
    ListTableModel model(table_, false);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The task finishes all 50 appends and the cell change before the checks below. The model
    // still reports 0 rows until wait_until processes events, and the whole batch then arrives as
    // a single rowsInserted.
    std::thread task([&] {
        for (int i = 0; i < 50; ++i) table_.append_row({std::to_string(i + 1), to_gbk("正在领取")});
        // Row 49 is the last one appended and changes before any apply, so the applied row already
        // reads the new status.
        table_.set_cell(49, 1, to_gbk("领取成功"));
    });
    task.join();
    EXPECT_EQ(model.rowCount(), 0) << "the row count changes only on the GUI thread";
    ASSERT_TRUE(wait_until([&] { return model.rowCount() == 50; }));
    EXPECT_EQ(inserted.count(), 1) << "fifty appends, one update";
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), "正在领取");
    EXPECT_EQ(model.data(model.index(49, 1), Qt::DisplayRole).toString(), "领取成功");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "状态");
}

// Cells hold what JD and the maker's service sent; a tooltip shows a cell
// as written, markup and all, as a label that takes its text as Qt's
// tooltips do would read it.
TEST_F(ListTableModelTest, TooltipsShowTheCellAsWritten) {
    // The cells hold an image tag, tags with an ampersand and a newline, a lone '<' and plain
    // text. Each must come back from the label unchanged, so the tooltip's text must survive
    // whichever format an AutoText label picks for it.
    const std::string cells[] = {"<img src=\"x.png\">", "<b>a</b> & <i>b</i>\n第二行", "1 < 2",
                                 "plain"};
    for (const std::string& cell : cells) table_.append_row({to_gbk(QString::fromStdString(cell))});
    ListTableModel model(table_, false);
    // Applies the table's queued changes on this thread, so the test needs no event loop or wait.
    model.apply_pending();
    for (int row = 0; row < static_cast<int>(std::size(cells)); ++row) {
        SCOPED_TRACE(cells[row]);
        QLabel tip;  // AutoText, as a tooltip's label
        tip.setText(model.data(model.index(row, 0), Qt::ToolTipRole).toString());
        EXPECT_EQ(testing::shown_text(&tip), QString::fromStdString(cells[row]));
    }
}

TEST_F(ListTableModelTest, RemovalsAndClearsReachTheView) {
    ListTableModel model(table_, false);
    table_.append_rows({{"1"}, {"2"}, {"3"}});
    model.apply_pending();
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Removing row 1 drops "2", leaving "1" and "3", so row 1 reads "3" after the apply.
    table_.remove_row(1);
    model.apply_pending();
    EXPECT_EQ(removed.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), "3");
    // A clear and a refill between two applies: the view starts over with the new rows.
    table_.clear();
    table_.append_rows({{"a"}, {"b"}, {"c"}, {"d"}});
    model.apply_pending();
    // The clear and the refill come out as one reset rather than removals followed by inserts.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(3, 0), Qt::DisplayRole).toString(), "d");
}

TEST_F(ListTableModelTest, RowsGoneBeforeTheViewCatchesUpReadAsEmpty) {
    ListTableModel model(table_, false);
    table_.append_rows({{"1"}, {"2"}});
    model.apply_pending();
    // The model still reports the two applied rows, but their cells read as empty strings rather
    // than reaching rows the table no longer has.
    table_.clear();  // from a task, not yet applied
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), "");
}

TEST_F(ListTableModelTest, CheckBoxesAreBoundToTheRowFlags) {
    // With true, only column 0 is checkable, and its state is the table's row flag.
    ListTableModel with(table_, true);
    table_.append_rows({{"1"}, {"2"}});
    with.apply_pending();
    EXPECT_TRUE(with.flags(with.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(with.flags(with.index(0, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(with.data(with.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // setData writes through to the table, which then reports row 1 as checked.
    EXPECT_TRUE(with.setData(with.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(table_.checked(1));
    QSignalSpy changed(&with, &QAbstractItemModel::dataChanged);
    // A flag set on the table reaches the view as one dataChanged once applied.
    table_.set_checked(0, true);  // a task checking rows
    with.apply_pending();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(with.data(with.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);

    // A model without check boxes gives no CheckStateRole data and refuses setData for it.
    app::ListTable plain_table({{"ID", 40}});
    ListTableModel plain(plain_table, false);
    plain_table.append_row({"1"});
    plain.apply_pending();
    EXPECT_FALSE(plain.data(plain.index(0, 0), Qt::CheckStateRole).isValid());
    EXPECT_FALSE(plain.setData(plain.index(0, 0), Qt::Checked, Qt::CheckStateRole));
}

TEST_F(ListTableModelTest, ViewFollowsWidthsAndScrollRequests) {
    ListView view(table_, false);
    view.resize(300, 200);
    EXPECT_EQ(view.header()->sectionSize(0), 40);
    EXPECT_TRUE(view.isColumnHidden(2));
    EXPECT_TRUE(view.uniformRowHeights());
    // These width changes go to the table, not the view; they reach the header only through
    // events, hence the wait. Width 0 hides a column and a nonzero width shows and sizes it.
    table_.set_column_width(1, 138);
    table_.set_column_width(0, 0);
    table_.set_column_width(2, 60);
    ASSERT_TRUE(wait_until([&] { return view.header()->sectionSize(1) == 138; }));
    EXPECT_TRUE(view.isColumnHidden(0));
    EXPECT_FALSE(view.isColumnHidden(2));
    EXPECT_EQ(view.header()->sectionSize(2), 60);

    std::vector<std::vector<Text>> rows(500, std::vector<Text>{"x"});
    table_.append_rows(std::move(rows));
    view.show();
    // Asks for row 450 to be brought into view; the check reads the row at the viewport's vertical
    // middle and expects it past 400.
    table_.request_scroll(450);
    ASSERT_TRUE(wait_until([&] { return view.model()->rowCount() == 500; }));
    ASSERT_TRUE(wait_until(
        [&] { return view.indexAt(QPoint(5, view.viewport()->height() / 2)).row() > 400; }));
}

TEST_F(ListTableModelTest, HundredThousandRowsFromATask) {
    ListView view(table_, false);
    view.resize(529, 522);
    view.show();
    QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
    // The appends come from another thread while this thread polls, so the view applies batches
    // during the writes.
    std::thread task([&] {
        for (int i = 0; i < 100000; ++i) table_.append_row({std::to_string(i + 1), "ok"});
    });
    // The GUI keeps applying while the task writes.
    ASSERT_TRUE(wait_until([&] { return view.model()->rowCount() == 100000; }));
    task.join();
    // Fewer than 10,000 rowsInserted signals for 100,000 rows shows that appends are gathered.
    EXPECT_LT(inserted.count(), 100000 / 10)
        << "announcements are gathered, not applied one by one";
    view.scrollToBottom();
    EXPECT_EQ(view.model()->data(view.model()->index(99999, 0)).toString(), "100000");
}

TEST_F(ListTableModelTest, ModelMayGoWhileATaskKeepsWriting) {
    std::atomic<bool> stop{false};
    std::thread task([&] {
        while (!stop) {
            table_.append_row({"1"});
            table_.set_cell(0, 1, "x");
        }
    });
    for (int round = 0; round < 20; ++round) {
        // Twenty views, alternating with and without check boxes, are built and destroyed while
        // the task keeps writing. Passing means the table's updates never reach a model after it
        // is gone.
        auto view = std::make_unique<ListView>(table_, round % 2 == 0);
        QApplication::processEvents();
        view.reset();
        QApplication::processEvents();
    }
    stop = true;
    task.join();
    SUCCEED() << "no use of a destroyed model";
}

}  // namespace
}  // namespace beanpod::gui
