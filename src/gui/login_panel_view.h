#pragma once
// The controls of the right-hand column above the tabs: the login panel and
// the bean balance row. Only their places and initial form live here; the
// login panel's behaviour (LoginPanel) gets them through LoginControls.

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace beanpod::gui {

class ClickableLabel;

struct LoginControls {
    QRadioButton* account_radio = nullptr;  // "单选框_账号登陆"
    QRadioButton* qr_radio = nullptr;       // "单选框_扫码登陆"
    QLabel* account_label = nullptr;        // "标签_用户名"
    QLineEdit* account_edit = nullptr;      // "编辑框_帐号"
    QLabel* password_label = nullptr;       // "标签_密码"
    QLineEdit* password_edit = nullptr;     // "编辑框_密码"
    ClickableLabel* captcha_box = nullptr;  // "图片框_验证码"
    QLabel* captcha_label = nullptr;        // "标签_验证码"
    QLineEdit* captcha_edit = nullptr;      // "编辑框_验证码"
    QPushButton* login_button = nullptr;    // "按钮_登陆"
    QLabel* qr_box = nullptr;               // "图片框_二维码"
    QLabel* avatar_box = nullptr;           // "图片框_用户头像"
    QLabel* name_label = nullptr;           // "标签_登陆用户名"
    QPushButton* logout_button = nullptr;   // "按钮_退出"
    ClickableLabel* ledger_link = nullptr;  // "标签_京豆账本": opens the bean ledger
    QLabel* status_label = nullptr;         // "标签_登陆状态"
    // The balance row (balance_row.h; the window fills these in).
    QLabel* balance_label = nullptr;          // "标签_京豆数量"
    ClickableLabel* refresh_label = nullptr;  // "标签_京豆刷新"
};

// Creates the login panel's controls on `window`, in the account-login form.
LoginControls build_login_panel(QWidget* window);

}  // namespace beanpod::gui
