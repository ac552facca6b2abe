/*
 * Builds the four widgets of the bean balance row on a given window, and shows or hides them as
 * one.
 */
#include "balance_row.h"

#include <QLabel>

#include "clickable_label.h"
#include "controls.h"

namespace beanpod::gui {

// The casts give the braced list a single element type; without them, QLabel* and ClickableLabel*
// would not deduce one. Every member must be set, as build_balance_row leaves them, since each is
// called through without a check.
void BalanceRow::set_visible(bool visible) const {
    for (QWidget* w : {static_cast<QWidget*>(caption), static_cast<QWidget*>(balance),
                       static_cast<QWidget*>(refresh), static_cast<QWidget*>(rule)})
        w->setVisible(visible);
}

BalanceRow build_balance_row(QWidget* w) {
    BalanceRow row;
    // The rule first and under the row, so that nothing of "刷新" is covered.
    row.rule = make_rule(w, QStringLiteral("标签21"), QRect(534, 208, 161, 16));
    // The rule lies at y 220 (208 plus kRuleDrop 12). The caption (x 534–619), balance (620–665)
    // and link (668–693) share the line at y 203 above it.
    row.caption = make_label(w, QStringLiteral("标签13"), QStringLiteral("当前京豆数量："),
                             QRect(534, 203, 86, 16));
    row.balance = make_label(w, QStringLiteral("标签_京豆数量"), QStringLiteral("0"),
                             QRect(620, 203, 46, 16));
    row.refresh = make_link_label(w, QStringLiteral("标签_京豆刷新"), QStringLiteral("刷新"),
                                  QRect(668, 203, 26, 16));
    return row;
}

}  // namespace beanpod::gui
