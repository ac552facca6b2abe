#include "wechat_window.h"

#include <QLabel>

#include "controls.h"

namespace beanpod::gui {

WeChatWindow::WeChatWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("WeChatWindow"));
    setWindowTitle(QStringLiteral("微信关注我们"));
    setFixedSize(528, 321);
    setModal(true);
    // We ship no pictures of the maker's accounts: the boxes stay empty frames.
    for (int x : {20, 270}) {
        auto* box = make_picture_box(this, QString(), QRect(x, 18, 231, 231));
        box->setFrameShape(QFrame::Box);
    }
    make_label(this, QString(), QStringLiteral("微信订阅号"), QRect(38, 250, 200, 20));
    make_label(this, QString(), QStringLiteral("微信小程序"), QRect(289, 250, 200, 20));
}

}  // namespace beanpod::gui
