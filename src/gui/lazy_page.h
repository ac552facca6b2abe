#pragma once
// A tab page whose contents are built when the page is first shown or asked
// for. The tabs behind the first one hold lists, models and dozens of
// controls: a session that stays on the first tab never pays for them, in
// memory or at start-up. The contents fill the page, so places given in
// page coordinates are the same as on a page of their own.

#include <QWidget>
#include <functional>

namespace beanpod::gui {

class LazyPage final : public QWidget {
public:
    // `build` makes the contents as a child of the page it is given.
    explicit LazyPage(std::function<QWidget*(QWidget* page)> build, QWidget* parent = nullptr);

    // The contents, built now if they are not yet.
    QWidget* contents();
    bool built() const { return contents_ != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<QWidget*(QWidget* page)> build_;
    QWidget* contents_ = nullptr;
};

}  // namespace beanpod::gui
