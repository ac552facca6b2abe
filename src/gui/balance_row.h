#pragma once
// The bean balance row of the right-hand column, at y = 203 on tabs 0 and 1:
// "标签13" ("当前京豆数量："), the balance "标签_京豆数量", the link "标签_京豆刷新"
// ("刷新") and the rule "标签21" under them.

class QLabel;
class QWidget;

namespace beanpod::gui {

class ClickableLabel;

struct BalanceRow {
    QLabel* caption = nullptr;          // "标签13"
    QLabel* balance = nullptr;          // "标签_京豆数量"
    ClickableLabel* refresh = nullptr;  // "标签_京豆刷新"
    QLabel* rule = nullptr;             // "标签21"

    void set_visible(bool visible) const;
};

BalanceRow build_balance_row(QWidget* window);

}  // namespace beanpod::gui
