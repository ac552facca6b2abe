/*
 * Supplies the trial list's column set and keeps the list in shape as rows come and go. The name
 * column shrinks once rows pass kVisibleRows and gets its full width back on clear, so a narrowing
 * happens again after the next fill.
 */
#include "trials/trial_list.h"

namespace beanpod::trials {

// The entries are in the order of the Column enum, so each enumerator is the index of its column.
// The four columns of width 0 hold the hidden values that the runs read back.
std::vector<app::ListColumn> TrialList::columns() {
    // Titles in GBK: ID 商品名称 京东价格 份数 试用类型 申请状态 试用ID 商品ID 商品图片 店铺ID.
    return {{"ID", 50},
            {"\xC9\xCC\xC6\xB7\xC3\xFB\xB3\xC6", kNameWidth},
            {"\xBE\xA9\xB6\xAB\xBC\xDB\xB8\xF1", 60},
            {"\xB7\xDD\xCA\xFD", 60},
            {"\xCA\xD4\xD3\xC3\xC0\xE0\xD0\xCD", 60},
            {"\xC9\xEA\xC7\xEB\xD7\xB4\xCC\xAC", 70},
            {"\xCA\xD4\xD3\xC3ID", 0},
            {"\xC9\xCC\xC6\xB7ID", 0},
            {"\xC9\xCC\xC6\xB7\xCD\xBC\xC6\xAC", 0},
            {"\xB5\xEA\xC6\xCCID", 0}};
}

void TrialList::narrow_if_long() {
    // Checking the current width first means that appending many rows sets the width only once.
    if (table_.row_count() > kVisibleRows && table_.column_width(NameColumn) != kNarrowNameWidth)
        table_.set_column_width(NameColumn, kNarrowNameWidth);
}

void TrialList::clear() {
    table_.clear();
    // The width is restored here because narrow_if_long only ever narrows; without it, a refilled
    // short list would keep the narrow column.
    table_.set_column_width(NameColumn, kNameWidth);
}

void TrialList::check_all(bool checked) {
    const int rows = table_.row_count();
    // Uses the row count taken at the start of the loop.
    for (int r = 0; r < rows; ++r) table_.set_checked(r, checked);
}

}  // namespace beanpod::trials
