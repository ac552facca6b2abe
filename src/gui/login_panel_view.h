#pragma once
// The controls of the right-hand column above the tabs: the login panel and
// the bean balance row. Only their places and initial form live here; the
// login panel's behaviour finds them by objectName.

class QWidget;

namespace beanpod::gui {

// Creates the login panel's controls on `window`, in the account-login form.
void build_login_panel(QWidget* window);
// Creates "标签13", "标签_京豆数量", "标签_京豆刷新" and the rule "标签21".
void build_balance_row(QWidget* window);

}  // namespace beanpod::gui
