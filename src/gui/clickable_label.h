#pragma once
// A label that reports a press of the left mouse button, for the link labels
// and the balance's "刷新".

#include <QLabel>

namespace beanpod::gui {

class ClickableLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void left_pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace beanpod::gui
