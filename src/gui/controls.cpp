#include "controls.h"

#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

#include "clickable_label.h"

namespace beanpod::gui {
namespace {

template <typename W>
W* placed(W* widget, const QString& name, QRect place) {
    widget->setObjectName(name);
    widget->setGeometry(place);
    return widget;
}

}  // namespace

// Labels show their text as written. Left to guess, a label renders any text
// that looks like markup, and some show what JD or the maker's service sent
// (the account name, the balance, the report counts); a label of links says
// so itself.
QLabel* make_label(QWidget* parent, const QString& name, const QString& text, QRect place) {
    auto* label = placed(new QLabel(parent), name, place);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

ClickableLabel* make_clickable_label(QWidget* parent, const QString& name, const QString& text,
                                     QRect place) {
    auto* label = placed(new ClickableLabel(parent), name, place);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

ClickableLabel* make_link_label(QWidget* parent, const QString& name, const QString& text,
                                QRect place) {
    auto* label = make_clickable_label(parent, name, text, place);
    // The palette's link colour rather than a style sheet (a style sheet per
    // label makes every one of them go through the style-sheet machinery) or
    // a fixed blue, which a dark colour scheme would make unreadable.
    label->setForegroundRole(QPalette::Link);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QLabel* make_rule(QWidget* parent, const QString& name, QRect place) {
    // A row of "_" in the form's place would fill the whole line box and lie
    // over whatever stands there (a link under it could not be clicked): the
    // rule is the one-pixel line where the underscores would be drawn.
    const QRect line(place.x(), place.y() + kRuleDrop, place.width(), 1);
    auto* label = placed(new QLabel(parent), name, line);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(0xa0, 0xa0, 0xa0));
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    return label;
}

QPushButton* make_button(QWidget* parent, const QString& name, const QString& text, QRect place) {
    auto* button = placed(new QPushButton(text, parent), name, place);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* make_edit(QWidget* parent, const QString& name, const QString& text, QRect place) {
    return placed(new QLineEdit(text, parent), name, place);
}

QCheckBox* make_check(QWidget* parent, const QString& name, const QString& text, QRect place,
                      bool checked) {
    auto* box = placed(new QCheckBox(text, parent), name, place);
    box->setChecked(checked);
    return box;
}

QRadioButton* make_radio(QWidget* parent, const QString& name, const QString& text, QRect place,
                         bool checked) {
    auto* button = placed(new QRadioButton(text, parent), name, place);
    button->setChecked(checked);
    return button;
}

QLabel* make_picture_box(QWidget* parent, const QString& name, QRect place) {
    auto* box = placed(new QLabel(parent), name, place);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

}  // namespace beanpod::gui
