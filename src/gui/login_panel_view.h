#pragma once
// The controls of the right-hand column above the tabs: the login panel (the
// bean balance row is in balance_row.h). Only their places and initial form live here; the
// login panel's behaviour finds them by objectName.

class QWidget;

namespace beanpod::gui {

// Creates the login panel's controls on `window`, in the account-login form.
void build_login_panel(QWidget* window);

}  // namespace beanpod::gui
