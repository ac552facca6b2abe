// ListTable: rows, check flags, widths and the announcements a model relies on.

#include "app/list_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

namespace beanpod::app {
namespace {

using Change = ListTable::Change;
using Event = std::tuple<Change, int, int, int>;

// Three columns with widths 40, 80 and 100. The column count of 3 decides how rows are fitted.
ListTable three_columns() { return ListTable({{"ID", 40}, {"shop", 80}, {"state", 100}}); }

TEST(ListTable, RowsAreFittedToTheColumns) {
    ListTable table = three_columns();
    // append_row returns the new row's index. Cells past the third are dropped.
    EXPECT_EQ(table.append_row({"1", "100", "x", "dropped"}), 0);
    // Missing cells are filled with empty text.
    EXPECT_EQ(table.append_row({"2"}), 1);
    EXPECT_EQ(table.row(0), (std::vector<Text>{"1", "100", "x"}));
    EXPECT_EQ(table.row(1), (std::vector<Text>{"2", "", ""}));
    EXPECT_EQ(table.row_count(), 2);
}

TEST(ListTable, OutOfRangeReadsAreEmptyAndWritesDoNothing) {
    ListTable table = three_columns();
    table.append_row({"1", "2", "3"});
    std::vector<Event> events;
    // Each announcement is recorded as its change, first row, last row and column.
    table.set_listener([&](Change c, int f, int l, int col) { events.emplace_back(c, f, l, col); });
    // Only row 0 and columns 0 to 2 exist, so each of these four places lies outside the table.
    for (auto [row, column] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 3}}) {
        EXPECT_EQ(table.cell(row, column), "");
        table.set_cell(row, column, "x");
    }
    // Row 5, removing row 1, column 7 and scrolling to row 3 are all out of range for a one-row
    // table.
    table.set_checked(5, true);
    table.remove_row(1);
    table.set_column_width(7, 10);
    table.request_scroll(3);
    EXPECT_FALSE(table.checked(5));
    EXPECT_TRUE(table.row(9).empty());
    EXPECT_EQ(table.row(0), (std::vector<Text>{"1", "2", "3"}));
    EXPECT_TRUE(events.empty()) << "a write that did nothing must not be announced";
}

TEST(ListTable, ReleasedRowsKeepTheirPlacesAndReadEmpty) {
    ListTable table = three_columns();
    for (const char* id : {"1", "2", "3", "4"}) table.append_row({id, "100", "x"});
    std::vector<Event> events;
    table.set_listener([&](Change c, int f, int l, int col) { events.emplace_back(c, f, l, col); });
    // Releases rows 0 and 1. The row count stays 4, and later rows keep their indices.
    table.release_rows_before(2);
    // A write to a released row is ignored.
    table.set_cell(1, 2, "late");
    EXPECT_TRUE(events.empty()) << "released rows take no writes and nothing is announced";

    EXPECT_EQ(table.row_count(), 4);
    EXPECT_EQ(table.cell(0, 0), "");
    EXPECT_EQ(table.cell(1, 2), "");
    EXPECT_EQ(table.row(1), (std::vector<Text>{"", "", ""}));
    EXPECT_EQ(table.row(2), (std::vector<Text>{"3", "100", "x"}));
    // New rows still take the next places, and the release goes on from
    // where it stopped; a clear starts over.
    EXPECT_EQ(table.append_row({"5"}), 4);
    // Past the end, the release stops at the current row count, so row 4 is released too.
    table.release_rows_before(99);
    EXPECT_EQ(table.cell(4, 0), "");
    // After a clear, numbering starts again from 0.
    table.clear();
    EXPECT_EQ(table.append_row({"1"}), 0);
    EXPECT_EQ(table.cell(0, 0), "1");
}

TEST(ListTable, EveryChangeIsAnnouncedWithItsPlace) {
    ListTable table = three_columns();
    std::vector<Event> events;
    table.set_listener([&](Change c, int f, int l, int col) { events.emplace_back(c, f, l, col); });
    table.append_row({"a"});
    // Three rows appended together give one RowsInserted event covering rows 1 to 3.
    table.append_rows({{"b"}, {"c"}, {"d"}});
    // An empty batch announces nothing; no event in the expected list corresponds to it.
    table.append_rows({});
    table.set_cell(2, 1, "shop");
    // A check change is announced with column 0.
    table.set_checked(3, true);
    table.remove_row(0);
    // A width of 0 is accepted and announced with rows -1 and -1.
    table.set_column_width(2, 0);
    table.request_scroll(1);
    table.clear();
    const std::vector<Event> expected{
        {Change::RowsInserted, 0, 0, -1}, {Change::RowsInserted, 1, 3, -1},
        {Change::CellChanged, 2, 2, 1},   {Change::CheckChanged, 3, 3, 0},
        {Change::RowsRemoved, 0, 0, -1},  {Change::ColumnResized, -1, -1, 2},
        {Change::ScrollTo, 1, 1, -1},     {Change::Reset, -1, -1, -1},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(table.row_count(), 0);
    EXPECT_EQ(table.column_width(2), 0);
}

TEST(ListTable, CheckFlagsFollowTheirRows) {
    ListTable table = three_columns();
    table.append_rows({{"1"}, {"2"}, {"3"}});
    table.set_checked(2, true);
    // Removing row 0 shifts the checked row 2 down to row 1.
    table.remove_row(0);
    EXPECT_FALSE(table.checked(0));
    EXPECT_TRUE(table.checked(1));
    table.append_row({"4"});
    EXPECT_FALSE(table.checked(2)) << "a new row starts unchecked";
}

TEST(ListTable, ListenerMayReadTheTableWhileBeingCalled) {
    // Announcements are made without the lock: a listener that reads back must not deadlock.
    ListTable table = three_columns();
    std::vector<int> seen_counts;
    // The listener calls back into the table on each announcement.
    table.set_listener([&](Change, int, int, int) { seen_counts.push_back(table.row_count()); });
    table.append_row({"1"});
    table.set_cell(0, 2, "done");
    // Two announcements, both seeing one row, and neither deadlocks.
    EXPECT_EQ(seen_counts, (std::vector<int>{1, 1}));
}

TEST(ListTable, WritersOnSeveralThreadsLoseNothing) {
    ListTable table = three_columns();
    std::atomic<int> announced{0};
    table.set_listener([&](Change, int, int, int) { ++announced; });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&table, t] {
            for (int i = 0; i < 500; ++i) {
                // Writes go through the returned index, so each thread updates its own row even
                // while the others append between its calls.
                const int row = table.append_row({std::to_string(t), std::to_string(i)});
                table.set_cell(row, 2, "ok");
            }
        });
    for (auto& w : writers) w.join();
    ASSERT_EQ(table.row_count(), 2000);
    for (int r = 0; r < 2000; ++r) ASSERT_EQ(table.cell(r, 2), "ok");
    // 4 threads × 500 rows, with one insert and one cell change per row, give 4000 announcements.
    EXPECT_EQ(announced.load(), 4000);
}

}  // namespace
}  // namespace beanpod::app
