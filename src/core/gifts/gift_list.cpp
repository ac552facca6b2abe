/*
 * Gives the gift table its five columns and keeps the time column at one of two widths: narrowed
 * past kVisibleRows rows, and full again after a clear.
 */
#include "gifts/gift_list.h"

namespace beanpod::gifts {

std::vector<app::ListColumn> GiftList::columns() {
    return {
        {"ID", 40},
        {"\xB5\xEA\xC6\xCC"
         "ID",
         80},                                       // 店铺ID
        {"\xC0\xF1\xB0\xFC\xC4\xDA\xC8\xDD", 150},  // 礼包内容
        {"\xD7\xB4\xCC\xAC", 100},                  // 状态
        {"\xCA\xB1\xBC\xE4", kTimeWidth},           // 时间
    };
}

void GiftList::narrow_if_long() {
    // The width is tested first so it is set only once, not on every appended row; 24 rows narrows
    // it, 23 does not.
    if (table_.row_count() > kVisibleRows && table_.column_width(TimeColumn) != kNarrowTimeWidth) {
        table_.set_column_width(TimeColumn, kNarrowTimeWidth);
    }
}

void GiftList::clear() {
    table_.clear();
    if (table_.column_width(TimeColumn) != kTimeWidth)
        table_.set_column_width(TimeColumn, kTimeWidth);
}

}  // namespace beanpod::gifts
