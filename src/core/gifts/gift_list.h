#pragma once
// The gift list of tab 0 ("超级列表框_京豆") as the run and the imports see
// it: a ListTable with the columns "ID", "店铺ID", "礼包内容", "状态" and
// "时间", whose time column is narrowed to make room for the scroll bar once
// the list is longer than the view.

#include <vector>
#include "app/list_table.h"

namespace beanpod::gifts {

class GiftList final {
public:
    enum Column { IdColumn = 0, ShopColumn = 1, PrizeColumn = 2, StateColumn = 3, TimeColumn = 4 };
    static constexpr int kTimeWidth = 158;
    static constexpr int kNarrowTimeWidth = 138;
    // Rows the view shows without a scroll bar.
    static constexpr int kVisibleRows = 23;

    // The columns with their titles and initial widths.
    static std::vector<app::ListColumn> columns();

    // `table` is made with columns(); it outlives this view of it.
    explicit GiftList(app::ListTable& table) : table_(table) {}

    app::ListTable& table() { return table_; }
    const app::ListTable& table() const { return table_; }

    int time_column_width() const { return table_.column_width(TimeColumn); }
    // Narrows the time column when the list holds more than kVisibleRows rows.
    void narrow_if_long();
    // Deletes every row and sets the time column back to its full width.
    void clear();

private:
    app::ListTable& table_;
};

}  // namespace beanpod::gifts
