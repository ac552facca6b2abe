#pragma once
// The trial list of tab 2 ("超级列表框_试用") as the runs see it: a ListTable
// with ten columns, four of them hidden, and a check box per row. The name
// column is narrowed to make room for the scroll bar once the list is longer
// than the view.

#include <vector>
#include "app/list_table.h"

namespace beanpod::trials {

class TrialList final {
public:
    enum Column {
        NumberColumn = 0,
        NameColumn = 1,
        PriceColumn = 2,
        SupplyColumn = 3,
        TypeColumn = 4,
        StateColumn = 5,
        ActivityColumn = 6,  // hidden: the trial's activity ID
        SkuColumn = 7,       // hidden: the product's SKU
        ImageColumn = 8,     // hidden: the thumbnail address
        VendorColumn = 9,    // hidden: the shop's vendor number
    };
    static constexpr int kNameWidth = 228;
    static constexpr int kNarrowNameWidth = 210;
    static constexpr int kVisibleRows = 20;

    // "ID" 50, "商品名称" 228, "京东价格" 60, "份数" 60, "试用类型" 60, "申请状态" 70,
    // then "试用ID", "商品ID", "商品图片" and "店铺ID" at width 0.
    static std::vector<app::ListColumn> columns();

    // `table` is made with columns(); it outlives this view of it.
    explicit TrialList(app::ListTable& table) : table_(table) {}

    app::ListTable& table() { return table_; }
    const app::ListTable& table() const { return table_; }

    // Narrows the name column when the list holds more than kVisibleRows rows.
    void narrow_if_long();
    // Deletes every row and sets the name column back to its full width.
    void clear();
    // Checks or unchecks every row.
    void check_all(bool checked);

private:
    app::ListTable& table_;
};

}  // namespace beanpod::trials
