/*
 * Keeps a list view's cells and check marks under one mutex and reports each change to a single
 * listener. Every mutator changes the rows under the lock, releases it, and then announces, so the
 * listener may read the table back without deadlock. The column count is fixed at construction,
 * and each appended row is cut or padded to it. Rows let go by release_rows_before are the
 * exception: their cells are emptied while their place and check mark stay.
 */
#include "app/list_table.h"

#include <algorithm>
#include <utility>

namespace beanpod::app {

ListTable::ListTable(std::vector<ListColumn> columns)
    : column_count_(static_cast<int>(columns.size())), columns_(std::move(columns)) {}

std::vector<ListColumn> ListTable::columns() const {
    std::lock_guard lock(mutex_);
    return columns_;
}

int ListTable::column_width(int column) const {
    std::lock_guard lock(mutex_);
    // column_count_ never changes, so it is read here without further checks on columns_.
    if (column < 0 || column >= column_count_) return 0;
    return columns_[static_cast<std::size_t>(column)].width;
}

void ListTable::set_column_width(int column, int width) {
    {
        std::lock_guard lock(mutex_);
        if (column < 0 || column >= column_count_) return;
        // Negative widths are stored as 0, which hides the column.
        columns_[static_cast<std::size_t>(column)].width = width < 0 ? 0 : width;
    }
    announce(Change::ColumnResized, -1, -1, column);
}

void ListTable::set_listener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

int ListTable::row_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

int ListTable::append_row(std::vector<Text> cells) {
    // The row is cut or padded before the lock is taken, which keeps the locked part short: with 4
    // columns, 6 cells lose the last two and 2 cells gain two empty ones.
    cells.resize(static_cast<std::size_t>(column_count_));
    int index = 0;
    {
        std::lock_guard lock(mutex_);
        rows_.push_back(std::move(cells));
        checked_.push_back(0);
        index = static_cast<int>(rows_.size()) - 1;
    }
    announce(Change::RowsInserted, index, index, -1);
    return index;
}

void ListTable::append_rows(std::vector<std::vector<Text>> rows) {
    if (rows.empty()) return;
    int first = 0;
    int last = 0;
    {
        std::lock_guard lock(mutex_);
        first = static_cast<int>(rows_.size());
        rows_.reserve(rows_.size() + rows.size());
        for (auto& cells : rows) {
            cells.resize(static_cast<std::size_t>(column_count_));
            rows_.push_back(std::move(cells));
        }
        // Every new row starts unchecked.
        checked_.resize(rows_.size(), 0);
        last = static_cast<int>(rows_.size()) - 1;
    }
    announce(Change::RowsInserted, first, last, -1);
}

void ListTable::remove_row(int row) {
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || row >= static_cast<int>(rows_.size())) return;
        rows_.erase(rows_.begin() + row);
        checked_.erase(checked_.begin() + row);
        // Keeps released_ counting released rows: with rows 0 to 4 released (released_ is 5),
        // removing row 2 leaves four of them, so released_ becomes 4.
        if (static_cast<std::size_t>(row) < released_) --released_;
    }
    announce(Change::RowsRemoved, row, row, -1);
}

void ListTable::clear() {
    {
        std::lock_guard lock(mutex_);
        // Swap out so the memory goes back at once, not at the next growth.
        std::vector<std::vector<Text>>().swap(rows_);
        std::vector<char>().swap(checked_);
        // Resetting the mark means rows appended later hold cells again.
        released_ = 0;
    }
    announce(Change::Reset, -1, -1, -1);
}

void ListTable::release_rows_before(int row) {
    std::lock_guard lock(mutex_);
    // row is clamped to 0..row_count. Swapping in an empty vector frees each row's memory, which
    // is why released rows later read as empty and ignore set_cell.
    const std::size_t end = std::min(static_cast<std::size_t>(std::max(row, 0)), rows_.size());
    for (; released_ < end; ++released_) std::vector<Text>().swap(rows_[released_]);
}

Text ListTable::cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= column_count_)
        return {};
    const std::vector<Text>& cells = rows_[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)]
                                                           : Text();
}

void ListTable::set_cell(int row, int column, Text text) {
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
            column >= column_count_)
            return;
        std::vector<Text>& cells = rows_[static_cast<std::size_t>(row)];
        if (static_cast<std::size_t>(column) >= cells.size()) return;  // a released row
        cells[static_cast<std::size_t>(column)] = std::move(text);
    }
    announce(Change::CellChanged, row, row, column);
}

bool ListTable::checked(int row) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(checked_.size())) return false;
    return checked_[static_cast<std::size_t>(row)] != 0;
}

void ListTable::set_checked(int row, bool checked) {
    {
        std::lock_guard lock(mutex_);
        if (row < 0 || row >= static_cast<int>(checked_.size())) return;
        checked_[static_cast<std::size_t>(row)] = checked ? 1 : 0;
    }
    announce(Change::CheckChanged, row, row, 0);
}

std::vector<Text> ListTable::row(int row) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    const std::vector<Text>& cells = rows_[static_cast<std::size_t>(row)];
    // A released row still reads as a full row of empty texts.
    if (cells.empty()) return std::vector<Text>(static_cast<std::size_t>(column_count_));
    return cells;
}

void ListTable::request_scroll(int row) const {
    // Out-of-range rows announce nothing.
    if (row < 0 || row >= row_count()) return;
    announce(Change::ScrollTo, row, row, -1);
}

void ListTable::announce(Change change, int first, int last, int column) const {
    // Copied under the lock, called without it: a listener may read the table.
    Listener listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener) listener(change, first, last, column);
}

}  // namespace beanpod::app
