#include "lazy_page.h"

#include <QResizeEvent>
#include <QShowEvent>

namespace beanpod::gui {

LazyPage::LazyPage(std::function<QWidget*(QWidget* page)> build, QWidget* parent)
    : QWidget(parent), build_(std::move(build)) {}

QWidget* LazyPage::contents() {
    if (contents_) return contents_;
    contents_ = build_(this);
    build_ = nullptr;
    contents_->setGeometry(rect());
    // A child added to a page on show is not shown with it.
    if (isVisible()) contents_->show();
    return contents_;
}

void LazyPage::showEvent(QShowEvent* event) {
    contents();
    QWidget::showEvent(event);
}

void LazyPage::resizeEvent(QResizeEvent* event) {
    if (contents_) contents_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace beanpod::gui
