/*
 * Emits left_pressed after QLabel's own press handling, and only for the left mouse button.
 */
#include "clickable_label.h"

#include <QMouseEvent>

namespace beanpod::gui {

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) emit left_pressed();
}

}  // namespace beanpod::gui
