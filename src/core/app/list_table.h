#pragma once
// The rows of one list view, owned by the core so that a task can write cells
// from its thread and read its own writes at once. The GUI's table model
// listens through the change callback and turns announcements into queued
// signals; no widget is ever touched from a task thread.

#include <functional>
#include <mutex>
#include <vector>
#include "text/text.h"

namespace beanpod::app {

struct ListColumn {
    Text caption;
    int width = 0;  // pixels; 0 hides the column
};

class ListTable final {
public:
    enum class Change {
        Reset,
        RowsInserted,
        RowsRemoved,
        CellChanged,
        CheckChanged,
        ColumnResized,
        ScrollTo
    };
    // (change, first row, last row, column or -1). Called with no lock held,
    // on whatever thread made the change.
    using Listener = std::function<void(Change, int, int, int)>;

    explicit ListTable(std::vector<ListColumn> columns);

    // A copy: tasks may change widths while the GUI reads them.
    std::vector<ListColumn> columns() const;
    int column_count() const { return column_count_; }
    int column_width(int column) const;
    // Announced as ColumnResized with the column in the last argument.
    void set_column_width(int column, int width);
    void set_listener(Listener listener);

    int row_count() const;
    // Appends a row (cells beyond the columns are dropped, missing ones empty); returns its index.
    int append_row(std::vector<Text> cells);
    // Appends many rows with one announcement.
    void append_rows(std::vector<std::vector<Text>> rows);
    void remove_row(int row);
    void clear();
    // Lets go of the cells of every row before `row`: the rows keep their
    // places (and row_count), read as empty and take no writes. For a view
    // that prints each row once it is done and never looks back, such as
    // the command line's scan, whose rows would otherwise pile up for as
    // long as it runs. Nothing is announced.
    void release_rows_before(int row);

    // Out-of-range reads give empty text / false; out-of-range writes do nothing.
    Text cell(int row, int column) const;
    void set_cell(int row, int column, Text text);
    bool checked(int row) const;
    void set_checked(int row, bool checked);
    std::vector<Text> row(int row) const;
    // Asks the views to scroll the row into view (announced as ScrollTo).
    void request_scroll(int row) const;

private:
    void announce(Change change, int first, int last, int column) const;

    const int column_count_;
    std::vector<ListColumn> columns_;
    mutable std::mutex mutex_;
    std::vector<std::vector<Text>> rows_;
    std::vector<char> checked_;
    std::size_t released_ = 0;  // rows before this one hold no cells
    Listener listener_;
};

}  // namespace beanpod::app
