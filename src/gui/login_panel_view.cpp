/*
 * Creates the login panel's controls on the given widget at fixed pixel positions and returns
 * pointers to them in a LoginControls. Controls that take turns share space: the QR box lies over
 * the account and password rows, the avatar over the radios, and the logout button and ledger link
 * where the login row stands. The QR box, avatar, name, logout button and ledger link start
 * hidden, so the panel first shows the account login until show_state rearranges it.
 */
#include "login_panel_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>

#include "clickable_label.h"
#include "controls.h"

namespace beanpod::gui {
namespace {

// The window's style with "*" for each character of a password, as the
// system shows it (the style's own is a bullet).
class StarPasswordStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // The character is returned as its int code; every other hint comes from the base style.
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

LoginControls build_login_panel(QWidget* w) {
    LoginControls c;
    // Rule lines first, so that the boxes they run under are drawn over them.
    make_rule(w, QStringLiteral("标签1"), QRect(534, 162, 161, 16));
    make_rule(w, QStringLiteral("标签7"), QRect(534, 186, 161, 16));

    c.account_radio = make_radio(w, QStringLiteral("单选框_账号登陆"), QStringLiteral("账号登陆"),
                                 QRect(533, 28, 80, 25), true);
    c.qr_radio = make_radio(w, QStringLiteral("单选框_扫码登陆"), QStringLiteral("扫码登陆"),
                            QRect(615, 28, 80, 25));

    c.account_label = make_label(w, QStringLiteral("标签_用户名"), QStringLiteral("用户名"),
                                 QRect(535, 59, 39, 16));
    c.account_edit =
        make_edit(w, QStringLiteral("编辑框_帐号"), QString(), QRect(577, 57, 117, 20));
    c.password_label = make_label(w, QStringLiteral("标签_密码"), QStringLiteral("密   码"),
                                  QRect(535, 84, 39, 16));
    auto* password = c.password_edit =
        make_edit(w, QStringLiteral("编辑框_密码"), QString(), QRect(577, 82, 117, 20));
    password->setEchoMode(QLineEdit::Password);
    // Parented to the password box so it is deleted with it, since setStyle does not take
    // ownership of the style.
    auto* stars = new StarPasswordStyle;
    stars->setParent(password);
    password->setStyle(stars);
    auto* captcha = c.captcha_box =
        make_link_label(w, QStringLiteral("图片框_验证码"), QString(), QRect(577, 106, 117, 40));
    // Centres the captcha picture in its 117x40 box.
    captcha->setAlignment(Qt::AlignCenter);
    c.captcha_label = make_label(w, QStringLiteral("标签_验证码"), QStringLiteral("验证码"),
                                 QRect(535, 151, 39, 16));
    c.captcha_edit =
        make_edit(w, QStringLiteral("编辑框_验证码"), QString(), QRect(577, 150, 45, 20));
    c.login_button = make_button(w, QStringLiteral("按钮_登陆"), QStringLiteral("登陆"),
                                 QRect(626, 149, 69, 23));

    // Shown in place of the account, password and captcha rows during QR login.
    c.qr_box = make_picture_box(w, QStringLiteral("图片框_二维码"), QRect(533, 57, 161, 111));
    c.qr_box->hide();
    // Takes the radios' place once logged in, when show_state hides them.
    c.avatar_box = make_picture_box(w, QStringLiteral("图片框_用户头像"), QRect(533, 28, 161, 84));
    c.avatar_box->hide();
    auto* name = c.name_label =
        make_label(w, QStringLiteral("标签_登陆用户名"), QString(), QRect(533, 116, 161, 26));
    name->setAlignment(Qt::AlignCenter);
    name->hide();
    // Placed over the login button's row, which is hidden while logged in.
    c.logout_button = make_button(w, QStringLiteral("按钮_退出"), QStringLiteral("退出"),
                                  QRect(581, 148, 69, 23));
    c.logout_button->hide();
    // Beside "退出", where the login button stands while logged out.
    c.ledger_link = make_link_label(w, QStringLiteral("标签_京豆账本"), QStringLiteral("账本"),
                                    QRect(662, 151, 26, 16));
    c.ledger_link->setToolTip(QStringLiteral("京豆账本：每日获得京豆、余额与最近运行"));
    c.ledger_link->hide();

    make_label(w, QStringLiteral("标签_状态"), QStringLiteral("状   态"), QRect(536, 178, 38, 16));
    c.status_label = make_label(w, QStringLiteral("标签_登陆状态"),
                                QStringLiteral("请使用京东账号登陆"), QRect(579, 178, 112, 16));
    return c;
}

}  // namespace beanpod::gui
