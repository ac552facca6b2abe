#pragma once
// Named controls at absolute places. The window is laid out in pixels, like
// the forms it replaces: every control gets its system name as objectName,
// which is also how the behaviour code and the tests find it.

#include <QRect>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace beanpod::gui {

class ClickableLabel;

// Height of the tab control's tab row. Tab pages start right below it, so a
// place given in the tab control's coordinates moves up by this much.
inline constexpr int kTabRowHeight = 22;
// Tab-control coordinates to tab-page coordinates.
inline QRect on_page(int x, int y, int width, int height) {
    return {x, y - kTabRowHeight, width, height};
}

QLabel* make_label(QWidget* parent, const QString& name, const QString& text, QRect place);
// A plain label that answers a left-button press (a check box's caption).
ClickableLabel* make_clickable_label(QWidget* parent, const QString& name, const QString& text,
                                     QRect place);
// A label that answers a left-button press and looks like a link (link labels, "刷新").
ClickableLabel* make_link_label(QWidget* parent, const QString& name, const QString& text,
                                QRect place);
// The forms' rule lines: given the place of a label showing a row of "_",
// a one-pixel line kRuleDrop below its top, across its width.
inline constexpr int kRuleDrop = 12;
QLabel* make_rule(QWidget* parent, const QString& name, QRect place);
QPushButton* make_button(QWidget* parent, const QString& name, const QString& text, QRect place);
QLineEdit* make_edit(QWidget* parent, const QString& name, const QString& text, QRect place);
QCheckBox* make_check(QWidget* parent, const QString& name, const QString& text, QRect place,
                      bool checked = false);
QRadioButton* make_radio(QWidget* parent, const QString& name, const QString& text, QRect place,
                         bool checked = false);
// A framed picture box; pictures are shown with show_picture (picture_view.h).
QLabel* make_picture_box(QWidget* parent, const QString& name, QRect place);

}  // namespace beanpod::gui
