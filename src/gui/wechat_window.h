#pragma once
// The window behind "微信关注我们": the maker's two WeChat presences, shown
// modally over the main window.

#include <QDialog>

namespace beanpod::gui {

class WeChatWindow final : public QDialog {
    Q_OBJECT
public:
    explicit WeChatWindow(QWidget* parent = nullptr);
};

}  // namespace beanpod::gui
